// Peripheral registers of the controller (ADC, PWM, ports) and their set-up operations.
#include "hw/hw.h"

uint16_t wadc0, wadc1, wadc2, wadc3;
uint8_t nadc;
uint16_t wtiempoespera;
uint16_t wdac1, wdac2;
uint8_t CCPR1L, CCPR2L;
uint8_t _PORTA, _PORTB, _PORTE;
uint8_t TRISD;

void IOReset() {}
void RS232Reset() {}
void INTReset() {}
void PWMReset() {}
void PWMEnable() {}

void ADCReset() {
  nadc = 0;
  wtiempoespera = 0x0FFF;
}

// The 10-bit converter results count up; channel 1 is driven from the menu only.
void ADCRead() {
  wadc0 = static_cast<uint16_t>((wadc0 + 1) & 0x3FF);
  wadc2 = static_cast<uint16_t>((wadc2 + 1) & 0x3FF);
  wadc3 = static_cast<uint16_t>((wadc3 + 1) & 0x3FF);
}

void PWMWrite() {
  CCPR1L = static_cast<uint8_t>(wdac1 & 0xFF);
  CCPR2L = static_cast<uint8_t>(wdac2 & 0xFF);
}

// The port images already hold the pins' state.
void lee_port() {}
