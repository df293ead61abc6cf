#pragma once
// What a conversion will do, decided before anything is asked, erased or
// opened for writing: the folders, the sizes on the disc, the video rate, and
// whether the job can run at all. Nothing here opens a file for titles whose
// size the probe measured, so planning is cheap enough for the window's thread.
#include <cstdint>
#include <string>
#include <vector>

#include "app/JobPlanning.h"
#include "app/SessionChecks.h"
#include "engine/AVConverter.h"
#include "support/Status.h"

namespace kavori {

class TKavoriSettings;
class TProject;

struct TConversionPlan {
    std::string ProjectName;
    std::string OutputFolder;   // .../<project>/VIDEO_TS
    std::string ProjectFolder;  // .../<project>
    // Ready for the converter: rate, target size and folders filled in.
    TConversionRequest Request;
    uint64_t TargetBytes = 0;
    uint64_t SourceBytes = 0;    // every input file, split recordings whole
    uint64_t AudioBytes = 0;
    int64_t VideoBudget = 0;
    bool AddOriginals = false;    // the originals go on the disc beside VIDEO_TS
    bool OriginalsTooBig = false; // asked for, but they would leave the video less than 1 GiB
    TBitrateDecision Rate;
    // Fine, or why the job cannot run (for the log and the result).
    TStatus Verdict;
    // What the titles lack or gained against the project (chapters,
    // subtitle channels), for the log; the warnings go into the run's summary.
    std::vector<TRequestNote> Notes;
};

struct TPlanInputs {
    const TProject& Project;
    const TKavoriSettings& Settings;
    // Files that must survive whatever happens to the project folder, besides
    // the project's own inputs.
    const std::vector<std::string>& ProtectedFiles;
    std::string ProgramFolder;  // where the menu background lies
};

TConversionPlan PlanConversion(const TPlanInputs& in);

} // namespace kavori
