#pragma once
// The IFO writer: after every title has been multiplexed, writes
// VTS_nn_0.IFO / VTS_nn_0.BUP for each title set and VIDEO_TS.IFO /
// VIDEO_TS.BUP for the video manager, with the disc's playback program.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dvd/ifo/Ifo.h"
#include "dvd/ifo/IfoParametersContext.h"
#include "support/LogEvent.h"

namespace kavori {

class TVobuCollection;

class TIfoWriter {
public:
    // Writes the whole navigation data of the folder. titleCollections: one per
    // title set, in order; menuCollections: the collection of VIDEO_TS.VOB
    // first (may be null or empty: a disc without menu video); params: null for
    // the defaults. The VOB files must already be in the folder (their sizes
    // give the titles' start sectors). Returns false, writing nothing, when
    // there is no title or a title has no video. File errors raise KavoriError.
    // When the folder is named VIDEO_TS, an empty AUDIO_TS folder is made
    // beside it (set-top players look for it on a DVD-Video disc); failing
    // that is a warning.
    bool WriteDvdStructure(const std::string& folder, const std::vector<const TVobuCollection*>& titleCollections,
                           const std::vector<const TVobuCollection*>* menuCollections,
                           const TIfoParametersContext* params = nullptr);

    // The title set IFO of one title (not saved). `titles` is the number of
    // titles on the disc (the post-command's target depends on it).
    static std::unique_ptr<TIfo> BuildTitleSetIfo(const TVobuCollection& title, int titles,
                                                  const TIfoParametersContext& params);
    // The video manager IFO (not saved). titleSets: the title-set IFOs in order
    // (each gets its title-set number); vobBytes: the total size of each set's
    // VOB files; chapters: each title's chapter count; menu: may be null.
    static std::unique_ptr<TIfo> BuildManagerIfo(const std::vector<TIfo*>& titleSets,
                                                 const std::vector<int64_t>& vobBytes,
                                                 const std::vector<int>& chapters, const TVobuCollection* menu,
                                                 const TIfoParametersContext& params);
    // Total byte size of VTS_nn_0.VOB and VTS_nn_1.VOB, VTS_nn_2.VOB, ... (up
    // to file 9, stopping at the first missing one) in `folder`.
    static int64_t TitleSetVobBytes(const std::string& folder, int titleSet);

    TLogMessageEvent OnLogMessage;

private:
    void WriteAudioTsFolder(const std::string& folder) const;
    void Log(TSeverity severity, const std::string& format, const TLogArgs& args) const;
};

} // namespace kavori
