// Simulated hardware of the weighing controller: the operations and registers the firmware uses.
#pragma once

#include <cstdint>

// Timebase (timer interrupt) and keypad. The tick divider makes one second of running time of
// every TICKS_PER_SECOND main-loop passes.
inline constexpr uint8_t TICKS_PER_SECOND = 209;
extern uint32_t temps;
extern uint8_t tempsu;
void HWReset();
void HWLoop();
void HWStop();
void interrupcion();
uint8_t KEYBOARDRead();

// Peripheral registers and their set-up.
extern uint16_t wadc0, wadc1, wadc2, wadc3;
extern uint8_t nadc;
extern uint16_t wtiempoespera;
extern uint16_t wdac1, wdac2;
extern uint8_t CCPR1L, CCPR2L;
extern uint8_t _PORTA, _PORTB, _PORTE;
extern uint8_t TRISD;
void IOReset();
void RS232Reset();
void INTReset();
void ADCReset();
void ADCRead();
void PWMReset();
void PWMEnable();
void PWMWrite();
void lee_port();

// Character LCD: text buffer with its console view, and the HD44780 on the 4-bit bus.
void LCDReset();
void LCDGotoXY(uint8_t x, uint8_t y);
void LCDWrite(char c);
void LCDDisplay();
void LCD44780Reset();
void LCD44780GoToX(uint8_t pos);
void LCD44780Write(uint8_t l);

// Data EEPROM.
extern uint8_t bEEPROM;
void EEPROMReset();
uint8_t EEPROMRead(uint16_t adr);
void EEPROMWrite(uint16_t adr, uint8_t d);

// Maintenance actions.
void exitbootloader();
void activatebootloader();
void inicializa();
