#pragma once
// Authoring switches of the disc's playback program. The conversion job passes
// none, so the defaults (all true) apply.
namespace kavori {

struct TIfoParametersContext {
    // First play starts title 1 at once (true) or shows the menu (false).
    bool AutoStart = true;
    // Stored in GPRM1 at first play. When true a title is followed by the next
    // one (and title 1 after the last); when false GPRM1 decides at run time.
    bool ContinuousPlay = true;
    // Stored in GPRM2 at first play; no command of the program reads it.
    bool Gprm2Flag = true;
};

// The switches used when the caller gives none.
inline const TIfoParametersContext& DefaultIfoParameters() {
    static const TIfoParametersContext defaults;
    return defaults;
}

} // namespace kavori
