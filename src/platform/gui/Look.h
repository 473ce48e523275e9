#pragma once

// The program's look: the Fusion style with a light palette, whatever the desktop's theme. The windows'
// colours are designed for a light window; a dark theme would put white text on their light backgrounds.
namespace Look {
void apply(); // once per application; later calls do nothing
} // namespace Look
