#pragma once
// Language pack files written the way other tools and older versions write
// them, for the reader and list tests.
#include <string>
#include <vector>

#include "support/LanguageRecord.h"
#include "support/Storefile.h"

namespace kavori::test {

// One record as written: tag and payload.
struct RawRecord {
    uint32_t Tag;
    std::string Payload;
};

inline RawRecord IntRecord(uint32_t tag, uint32_t value) {
    std::string p(4, '\0');
    for (int i = 0; i < 4; ++i) p[size_t(i)] = char((value >> (8 * i)) & 0xFF);
    return {tag, p};
}
inline RawRecord TextRecord(uint32_t tag, const std::string& text) { return {tag, text}; }

inline void WriteRawPack(const std::string& path, const std::vector<RawRecord>& records,
                         const std::string& signature = LanguageFileSignature) {
    std::remove(path.c_str());
    TStorefile store;
    store.Signature = signature;
    store.Filename = path;
    if (!store.OpenStore()) throw std::runtime_error("cannot create " + path);
    for (const RawRecord& r : records)
        store.AppendRecord(r.Tag, r.Payload.data(), int32_t(r.Payload.size()));
    store.CloseStore();
}

// The six leading records of a pack of a revision.
inline std::vector<RawRecord> PackStart(uint16_t id, uint16_t revision, const std::string& listName,
                                        const std::string& caption, const std::string& englishName) {
    return {IntRecord(0, uint32_t(revision) << 16 | id), TextRecord(1, listName), TextRecord(2, caption),
            TextRecord(3, englishName), TextRecord(4, "line one\r\nline two"), TextRecord(5, "")};
}

// A small pack of the newest revision naming one component.
inline void WriteSimplePack(const std::string& path, uint16_t id, const std::string& listName,
                            const std::string& englishName, uint32_t programVersion,
                            const std::vector<TPackEntry>& entries = {}) {
    TPackHeader h;
    h.LanguageId = id;
    h.ListName = listName;
    h.Caption = listName;
    h.EnglishName = englishName;
    h.ProgramVersion = programVersion;
    TLanguageRecord::WritePack(path, h, entries);
}

inline TPackEntry Entry(const std::string& name, const std::string& caption, const std::string& hint = {},
                        const std::string& items = {}) {
    TPackEntry e;
    e.Name = name;
    e.NameTag = packtag::NameBase + 3;
    if (!caption.empty()) e.Caption = {packtag::TemplateCaption | packtag::Translated, caption};
    if (!hint.empty()) e.Hint = {packtag::TemplateHint | packtag::Translated, hint};
    if (!items.empty()) e.Items = {packtag::TemplateItems | packtag::Translated, items};
    return e;
}

} // namespace kavori::test
