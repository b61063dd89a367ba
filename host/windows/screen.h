// The picture on the Windows console: the console's rows placed at the window's top-left, at
// most about 120 times a second, in one write each.
#pragma once

#include <string_view>

namespace host::windows::screen {

void gotoxy(int x, int y);
void put(char c);
// Text outside the picture (the start-up scroll): written as it is, then the window cleared.
void print(const char* text);
// A picture is complete.
void flush();

void finish();
void repaint();
void key_read();
void notice(std::string_view sentence);

} // namespace host::windows::screen
