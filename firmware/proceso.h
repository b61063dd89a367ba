// Weighing process: its variables, life-cycle operations, relays and the signal computation.
#pragma once

#include <cstdint>

#include "hw/vectors.h"

extern uint8_t e;
extern uint16_t wpes;
extern uint16_t wtdes;
extern uint16_t wzero;
extern uint16_t wn;
extern uint16_t wd;
extern int16_t nCero;
extern int16_t nSenal;
extern uint16_t dir;
extern uint8_t dato;

void PROCESOReset();
void PROCESOLoop();
void PROCESOStop();
void RELEOn();
void RELEOff();
void ProcesaSenal();
void lee_eeprom();
