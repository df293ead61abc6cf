/*
 * Implements the disc-writing library interface from public fields: the test fills in writers,
 * medium status, type, free sectors and the two speed arrays, and each overridden query answers
 * from them. The calls the code under test makes are recorded into a second group of fields
 * (selected index and letters, write speed, tray openings, options, start and abort counts), which
 * a test reads back afterwards. Emit and EmitText raise events through the inherited Notify.
 */
#pragma once
// A scripted disc-writing engine for the wrapper, dialog and sequence tests:
// the test sets the writers, the medium and the speeds, raises events with
// Emit, and reads back what the code under test asked for.
#include <string>
#include <vector>

#include "burn/HweLibrary.h"

namespace kavori::test {

class TFakeHwe : public THweLibrary {
public:
    struct TWriter {
        std::string Name;
        char Letter;
    };
    std::vector<TWriter> Writers;
    int MediaStatus = HWE_MEDIA_NONE;
    // Type 27 is the DVD+R code in MediaTypeName, and 2,295,104 free sectors show as 4.38 Gb.
    int MediaType = 27;
    uint32_t FreeSectors = 2'295'104;
    std::vector<float> Factors;
    std::vector<int32_t> Values;
    int StartResult = 0;

    // What was asked for.
    int Selected = -1;
    std::vector<char> LettersSelected;
    // Starts at -2 so a test can tell that no speed was ever set.
    int32_t WriteSpeed = -2;
    int OpenTrayCount = 0;
    bool DontEject = false;
    bool SendStats = false;
    std::string StartedFolder, StartedVolume;
    int StartCount = 0;
    int AbortCount = 0;
    uint64_t SuitableBytes = 0;

    void Emit(int32_t event, intptr_t value = 0) { Notify(event, value); }
    // The event value is the text's address, not a copy of it.
    void EmitText(const char* text) { Notify(HWE_EVT_MESSAGE, reinterpret_cast<intptr_t>(text)); }
    bool HasCallback() const { return callback_ != nullptr; }

    int GetDvdWritersCount() override { return int(Writers.size()); }
    // at() throws std::out_of_range for an index outside Writers.
    std::string GetDvdWriterName(int index) override { return Writers.at(size_t(index)).Name; }
    char GetWriterDosDevice(int index) override { return Writers.at(size_t(index)).Letter; }
    int SetWriter(int index) override {
        Selected = index;
        return 0;
    }
    // Records every letter asked for and returns true even when none matches, leaving Selected as
    // it was.
    bool SetWriterBydosDevice(char letter) override {
        LettersSelected.push_back(letter);
        for (size_t i = 0; i < Writers.size(); ++i)
            if (Writers[i].Letter == letter) Selected = int(i);
        return true;
    }
    std::string GetDeviceName(char letter) override {
        for (const auto& w : Writers)
            if (w.Letter == letter) return w.Name;
        return {};
    }
    int GetMediaStatus() override { return MediaStatus; }
    int GetMediaType() override { return MediaType; }
    uint32_t EmptyMediaSize() override { return FreeSectors; }
    // Records the byte count, then answers with the base class's list, so tests check the real
    // list text.
    std::string GetSuitableMediaList(uint64_t bytes) override {
        SuitableBytes = bytes;
        return THweLibrary::GetSuitableMediaList(bytes);
    }
    // Copies at most max factors and writes a zero after them when there is room, the zero end the
    // wrapper's speed list stops at.
    int GetMediaWriteSpeeds(float* factors, int max) override {
        int n = 0;
        for (; n < max && n < int(Factors.size()); ++n) factors[n] = Factors[size_t(n)];
        if (n < max) factors[n] = 0;
        return n;
    }
    int GetWriteSpeeds(int32_t* values, int max) override {
        int n = 0;
        for (; n < max && n < int(Values.size()); ++n) values[n] = Values[size_t(n)];
        if (n < max) values[n] = 0;
        return n;
    }
    bool OpenTray() override {
        ++OpenTrayCount;
        return true;
    }
    void SetWriteSpeed(int32_t value) override { WriteSpeed = value; }
    void SetDontAutoEject(bool on) override { DontEject = on; }
    void SetSendWebStats(bool on) override { SendStats = on; }
    int StartWriting(const std::string& folder, const std::string& volumeName) override {
        StartedFolder = folder;
        StartedVolume = volumeName;
        ++StartCount;
        return StartResult;
    }
    int AbortWrite() override {
        ++AbortCount;
        return 0;
    }
};

} // namespace kavori::test
