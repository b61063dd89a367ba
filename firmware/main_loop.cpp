// Start-up sequence and main-loop pass; the order of the calls is the firmware's.
#include "firmware/main_loop.h"

#include "firmware/par.h"
#include "firmware/proceso.h"
#include "firmware/ui.h"
#include "hw/hw.h"

void MAINReset() {
  HWReset();
  IOReset();
  RS232Reset();
  EEPROMReset(); // the image must be in before PARReset reads it
  ADCReset();
  LCDReset();
  PWMReset();
  LCD44780Reset();
  PARReset(); // after HWReset: the running time restarts from its default
  UIReset();
  PROCESOReset(); // after PARReset: the process state always starts at 0
  PWMEnable();
}

void MAINLoop() {
  PARLoop();
  HWLoop();
  LCDDisplay(); // shows what the previous pass composed
  PROCESOLoop();
  UIRead();
  UIWrite();
}
