#pragma once

namespace platform {
class HostWindow;
}

namespace vantelle {

// Records the host window's metrics as the process-wide screen values of Constants: its size is
// the main screen's size, and the status bar's height is its top safe-area inset. The window, not the monitor, is the phone's
// screen here. A host calls it once its window has its size, before the first screen opens.
void recordHostMetrics(const platform::HostWindow& window);

}  // namespace vantelle
