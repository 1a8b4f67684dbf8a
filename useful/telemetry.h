// Named integer metrics published by one part of the program and copied
// into the variables of another (lock-protected module "Telemetry").
#pragma once

constexpr int MAX_METRICS = 512;
constexpr int MAX_METRIC_NAME = 64;
constexpr int TELEMETRY_MAX = 4;
constexpr int MAX_METERS = 512;
constexpr int MAX_UNBOUND_METERS = 512;

void TelemetryBegin();
void TelemetryEnd();
int TelemetryRegister(const char* name);  // the metric's id
void TelemetrySet(int id, int value);
// Binds *dest to the metric in meter set `set`, now or when the metric is
// registered; false when too many binds are waiting.
bool TelemetryBind(int set, const char* name, int* dest);
void TelemetryUpdate(int set);
