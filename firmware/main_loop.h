// Start-up sequence and one pass of the firmware's main loop.
#pragma once

void MAINReset();
void MAINLoop();
