// The fonts that figures draw with, loaded ahead of the drawing.
#pragma once

namespace plotting {

// Starts loading the fonts on a thread of its own for the next figure this process draws,
// which takes that thread over instead of starting its own, so that the loading overlaps with
// the work before the drawing (a run whose picture is drawn at its end). Does nothing while a
// loading started here is still waiting for its figure, or when no thread can be had.
void startLoadingFonts();

}  // namespace plotting
