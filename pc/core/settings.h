// The host's settings (settings.cpp): the RENDER_* variables in one table,
// read by pc_config_from_env and shown by pc_settings_table (machine.h).
#pragma once

// Says on standard error that NAME=VALUE is not used: what was expected
// instead, and what is used in its place.
void settings_refuse(const char *name, const char *value, const char *accepted, const char *fallback);
