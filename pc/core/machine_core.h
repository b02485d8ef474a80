// The machine's power, configuration and interrupt line, as its devices and
// front ends reach them.
#pragma once

#include "machine.h"

const PcConfig &machine_config();
void machine_ensure_booted();
// Runs an interrupt's handler; one interrupt at a time, whichever thread raises it.
void machine_raise(int vector);
// Asks the program to end as a person would: Esc pressed and released. A
// paused program goes on, so that it sees the key.
void machine_request_quit();
// One line in the machine's event log, when one is kept.
void machine_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
