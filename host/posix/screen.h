// The picture on a terminal: the console's rows placed by position, at most about 120 times
// a second, in one write each.
#pragma once

#include <cstddef>

namespace host::posix::screen {

void gotoxy(int x, int y);
void put(char c);
// Text outside the picture (the start-up scroll): written as it is, then the screen cleared.
void print(const char* text);
// A picture is complete.
void flush();

void finish();
void repaint();
void resized();
void key_read();
void notice(const char* sentence, std::size_t n);
void status(const char* line, std::size_t n);

} // namespace host::posix::screen
