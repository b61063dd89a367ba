// The interrupt vectors: what the simulated hardware calls and the firmware provides. The
// hardware declares them, the firmware defines them; neither includes the other's modules.
#pragma once

// The timer interrupt's once-a-second tick, handed to the weighing process.
void PROCESOInterrupcion();
