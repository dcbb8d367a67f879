// The "tech" banner: one sprite, two frames (0 the special point gained, 1 the warning that an
// attack lacks special points), shown by the gems, the enemies and the wards. Each shows it through
// its own machine; these are the steps those machines share.
#pragma once

// "tech" back to scale (1, 1) and opacity 0, when it exists.
void ResetTechBanner();
// "tech" opacity up by a fixed 0.03 per update whatever the frame time, and its x and y scale each
// up by dt, when it exists.
void GrowTechBanner(float dt);
// "tech" exists and is fully shown (opacity 1 or more).
bool TechBannerShown();
