/*
 * Decides a whole conversion before anything is written and returns it as one TConversionPlan. It
 * derives the project name and folders from the first segment's file and builds the converter
 * request. It then runs its checks in a fixed order (project files inside the project folder, the
 * settings, whether the video fits) and returns at the first failure with Verdict set. Only a plan
 * that passes every check has the rate, target size, output folder and menu background written
 * into its request.
 */
#include "app/ConversionPlan.h"

#include "app/KavoriSettings.h"
#include "app/Project.h"
#include "app/SessionChecks.h"
#include "support/FileUtils.h"
#include "support/TextUtils.h"

namespace kavori {

namespace {
// The least video budget for which the original files still go on the disc.
constexpr int64_t kOneGiB = 1073741824;
} // namespace

TConversionPlan PlanConversion(const TPlanInputs& in) {
    const TKavoriSettings& settings = in.Settings;
    TConversionPlan plan;
    // Name the output first: every question comes before anything is opened.
    plan.ProjectName = ProjectNameFromFile(in.Project.Segment(0).File);
    plan.OutputFolder = OutputFolderFor(settings.Gen_Workingfolder, plan.ProjectName);
    plan.ProjectFolder = ProjectFolderOf(plan.OutputFolder);
    TConversionRequest& request = plan.Request;
    request = BuildConversionRequest(in.Project, settings, &plan.Notes);

    // The inputs, and the project file the run was given, must survive
    // whatever happens to the project folder.
    std::vector<std::string> kept = in.ProtectedFiles;
    if (!in.Project.FileName.empty()) kept.push_back(in.Project.FileName);
    // A non-empty result is a file of the project lying inside the project folder; the plan fails
    // at once, ahead of every other check.
    const std::string clash = InputInsideFolder(request, plan.ProjectFolder, kept);
    if (!clash.empty()) {
        plan.Verdict = TStatus::Failed(FormatOrRaw(
            "The project folder \"%s\" holds \"%s\", a file of this project; it is neither erased nor written to.",
            Args(plan.ProjectFolder, clash)));
        return plan;
    }
    plan.Verdict = CheckConversionSettings(settings, in.Project);
    if (!plan.Verdict) return plan;

    // What the disc holds and the video rate.
    const TRequestTotals totals = TAVConverter::Totals(request);
    // Enc_target_size is multiplied by 1048576, so a setting of 4400 gives 4,613,734,400 bytes.
    plan.TargetBytes = uint64_t(settings.Enc_target_size) * 1048576;
    plan.SourceBytes = uint64_t(totals.SourceBytes);
    plan.AudioBytes = uint64_t(totals.AudioBytes);
    request.Settings.TargetSize = int64_t(plan.TargetBytes);
    plan.AddOriginals = settings.Gen_AddOriginalFilesToDvd;
    request.Settings.Gen_AddOriginalFilesToDvd = plan.AddOriginals;
    // When less than 1 GiB of video would remain with the originals on the disc, they are dropped
    // and flagged, and the budget below is computed again without them.
    if (plan.AddOriginals && TAVConverter::VideoBudget(request.Settings, totals) < kOneGiB) {
        plan.OriginalsTooBig = true;
        plan.AddOriginals = false;
        request.Settings.Gen_AddOriginalFilesToDvd = false;
    }
    plan.VideoBudget = TAVConverter::VideoBudget(request.Settings, totals);
    // Durations are in days: 0.5 becomes 43,200,000 ms.
    const int64_t totalMs = int64_t(totals.Duration * 86400000.0);
    plan.Rate = ComputeVideoBitrate(plan.VideoBudget, totalMs, settings.Enc_min_bitrate, settings.Enc_max_bitrate);
    // The rate is filled in before this check, so a failed plan still reports the rate it would
    // have used.
    plan.Verdict = CheckProjectFits(plan.VideoBudget, totalMs, settings);
    if (!plan.Verdict) return plan;

    request.Settings.VideoBitrate = plan.Rate.Rate;
    request.Settings.Enc_min_bitrate = settings.Enc_min_bitrate;
    request.Settings.Enc_max_bitrate = settings.Enc_max_bitrate;
    request.Settings.OutputFolder = plan.OutputFolder;
    const std::string programFolder = in.ProgramFolder.empty() ? ProgramFolder() : in.ProgramFolder;
    request.Settings.MenuBackgroundPath = IncludeTrailingSeparator(programFolder) + "menubg.jpg";
    return plan;
}

} // namespace kavori
