# The firmware and hardware unit tests' sources, relative to tests/: one list for the Linux
# build and the Windows one.
set(PESADORA_TEST_HW_SOURCES
  hw/lcd_test.cpp hw/hd44780_test.cpp hw/keypad_test.cpp hw/eeprom_test.cpp
  board/power_on_test.cpp)
set(PESADORA_TEST_HW_INTERRUPT_SOURCES hw/interrupt_test.cpp support/spy_proceso.cpp)
set(PESADORA_TEST_FIRMWARE_SOURCES
  firmware/proceso_test.cpp firmware/par_test.cpp firmware/ui_tree_test.cpp
  firmware/ui_panel_test.cpp firmware/ui_keys_test.cpp firmware/ui_line_test.cpp
  firmware/ui_render_test.cpp firmware/main_loop_test.cpp)
