// The process's resident-set high-water mark, which a test can reset before the step it measures
// (Linux: /proc/self/clear_refs, VmHWM in /proc/self/status).
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

// Sets the high-water mark to what is resident now.
inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A size field of /proc/self/status ("VmHWM", "VmRSS") in bytes.
inline size_t StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoul(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// The high-water mark in bytes since the last reset (or the start).
inline size_t PeakMemory() { return StatusBytes("VmHWM"); }

// What is resident now, in bytes.
inline size_t ResidentMemory() { return StatusBytes("VmRSS"); }
