// The process's resident-set high-water mark, which a test can reset before the step it measures
// (Linux: /proc/self/clear_refs, VmHWM in /proc/self/status).
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

// Sets the high-water mark to what is resident now.
inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The high-water mark in bytes since the last reset (or the start).
inline size_t PeakMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

// What is resident now, in bytes.
inline size_t ResidentMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}
