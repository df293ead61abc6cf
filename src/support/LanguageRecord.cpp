/*
 * Reads and writes language packs on top of TStorefile. openPack checks the file, and
 * readHeaderRecords reads records 1 to 6 and the header records for the pack's revision by
 * position. readEntry then reads one component entry per call until the store ends. ReadHeader
 * stops after the header, ReadPack collects the entries, and ApplyPack feeds them to a TPackTarget
 * between BeginPack and EndPack. All reads depend on record order, so each read must follow the
 * previous one, and WritePack writes that same order for revision 4 only.
 */
#include "support/LanguageRecord.h"

#include "support/Error.h"
#include "support/FileUtils.h"
#include "support/Storefile.h"
#include "support/Version.h"

namespace kavori {

namespace {

// A pack needs at least records 1 to 6 of the header; openPack rejects smaller stores before any
// record is read.
constexpr int32_t kMinimumRecords = 6;

// Opens a pack for reading; false with the reason when it is not one.
bool openPack(TStorefile& store, const std::string& file, std::string* problem) {
    // Signature and read-only mode are set before OpenStore opens the store, and the three checks
    // run in order so `problem` names the first one that fails.
    store.Signature = LanguageFileSignature;
    store.Filename = file;
    store.ReadOnly = true;
    if (!FileExists(file)) {
        if (problem) *problem = "missing file";
        return false;
    }
    if (!store.OpenStore()) {
        if (problem) *problem = "not a language file";
        return false;
    }
    if (store.RecordCount() < kMinimumRecords) {
        if (problem) *problem = "fewer than 6 records";
        return false;
    }
    return true;
}

// Reads the next integer record and reinterprets its bits as unsigned, for the program version and
// the character set.
uint32_t readUnsigned(TStorefile& store, uint32_t* tag) {
    return uint32_t(store.ReadInteger(tag, true));
}

// Records 1 to 6 and the header records of revisions 1 to 4. False when the
// file ends before record 6.
bool readHeaderRecords(TStorefile& store, TPackHeader& h) {
    store.FirstRecord();
    if (store.AtEndOfStore()) return false;
    // Record 1 is read raw, as four little-endian bytes: the low half is the language identifier
    // and the high half the revision. Bytes 09 04 04 00 give 0x00040409, so LanguageId 0x0409 and
    // Revision 4. The buffer starts zeroed, and any payload under 4 bytes counts as revision 0.
    int32_t size = store.PayloadSize();
    uint8_t first[4] = {0, 0, 0, 0};
    store.ReadRecord(first, 4, true);
    uint32_t value = uint32_t(first[0]) | uint32_t(first[1]) << 8 | uint32_t(first[2]) << 16 | uint32_t(first[3]) << 24;
    h.LanguageId = uint16_t(value & 0xFFFF);
    h.Revision = size < 4 ? 0 : uint16_t(value >> 16);
    h.ListName = store.ReadText(nullptr, true);
    h.Caption = store.ReadText(nullptr, true);
    h.EnglishName = store.ReadText(nullptr, true);
    h.TextLines = SplitPackLines(store.ReadText(nullptr, true));
    // Records 2 to 5 are read without a check; reaching the end here means record 6 is missing.
    if (store.AtEndOfStore()) return false;
    h.Flag = store.ReadBytes(nullptr, true);
    if (h.Revision == 0) return true;
    h.ProgramVersion = readUnsigned(store, nullptr);
    // An unknown newer revision stops after the program version, so ReadHeader can still show the
    // pack's name and version; ApplyPack and ReadPack reject it afterwards.
    if (h.Revision > NewestPackRevision) return true;
    // Revisions 2 to 4 carry three kept records between the program version and the input method;
    // revision 1 goes straight on to the input method.
    if (h.Revision >= 2) {
        h.Kept516 = store.ReadInteger(nullptr, true);
        h.Kept517 = store.ReadText(nullptr, true);
        h.Kept518 = store.ReadText(nullptr, true);
    }
    h.InputMethod = store.ReadText(nullptr, true);
    h.FontName = store.ReadText(nullptr, true);
    h.CharSet = uint8_t(readUnsigned(store, nullptr) & 0xFF);
    // Before revision 4 there is no minimum font size record, so the value stays 9.
    h.MinFontSize = h.Revision >= 4 ? store.ReadInteger(nullptr, true) : 9;
    return true;
}

// The record's own tag goes into the value's Tag, which later decides whether the text applies.
TPackValue readValue(TStorefile& store) {
    TPackValue v;
    v.Text = store.ReadText(&v.Tag, true);
    return v;
}

// Value records of a revision-0 entry by its kind; -1 for an unknown kind.
int revision0ValueCount(uint32_t kind) {
    // Kinds 6 to 10 and 13 all have caption and hint; only 11 adds item lines, and only 12 has
    // item lines alone.
    if (kind >= 6 && kind <= 10) return 2;
    if (kind == 11) return 3;
    if (kind == 12) return 1;
    if (kind == 13) return 2;
    return -1;
}

// The next entry; false at the end of the file or when the walk cannot go on.
bool readEntry(TStorefile& store, uint16_t revision, TPackEntry& e) {
    if (store.AtEndOfStore()) return false;
    // Callers reuse one entry object, so it is reset first; otherwise an Alignment or value from
    // the previous entry would carry over.
    e = TPackEntry{};
    e.Name = store.ReadText(&e.NameTag, true);
    if (revision == 0) {
        int count = revision0ValueCount(e.NameTag);
        // An unknown kind ends the walk, since the number of value records that follow cannot be
        // known; callers treat this like the end of the file.
        if (count < 0) return false;
        // Revision 0 tags carry no translated bit, so each non-empty text gets the Translated tag,
        // and TPackValue::Translated then works as for later revisions.
        auto mark = [](TPackValue& v) {
            if (!v.Text.empty()) v.Tag = packtag::Translated;
        };
        if (e.NameTag == 12) {
            e.Items = readValue(store);
            mark(e.Items);
        } else {
            e.Caption = readValue(store);
            e.Hint = readValue(store);
            mark(e.Caption);
            mark(e.Hint);
            if (count == 3) {
                e.Items = readValue(store);
                mark(e.Items);
            }
        }
        return true;
    }
    // Revisions 1 and 2 have no alignment record, so Alignment stays 0 from the reset.
    if (revision >= 3) e.Alignment = store.ReadInteger(nullptr, true);
    e.Caption = readValue(store);
    e.Hint = readValue(store);
    e.Items = readValue(store);
    return true;
}

} // namespace

std::string TPackHeader::DisplayName() const {
    if (Revision >= 1) return ListName + " [" + VersionText(ProgramVersion) + "] - " + EnglishName;
    return ListName + " - " + EnglishName;
}

std::vector<std::string> SplitPackLines(const std::string& text) { return SplitTextLines(text); }

// Lines are joined with CR LF and no trailing break, so an empty vector gives the empty text,
// which SplitPackLines turns back into no lines.
std::string JoinPackLines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += "\r\n";
        text += lines[i];
    }
    return text;
}

bool TLanguageRecord::ReadHeader(const std::string& file, TPackHeader& header, std::string* problem) {
    TStorefile store;
    if (!openPack(store, file, problem)) return false;
    TPackHeader h;
    if (!readHeaderRecords(store, h)) {
        if (problem) *problem = "fewer than 6 records";
        return false;
    }
    header = std::move(h);
    return true;
}

bool TLanguageRecord::ApplyPack(const std::string& file, TPackTarget& target) {
    TStorefile store;
    if (!openPack(store, file, nullptr)) return false;
    TPackHeader h;
    if (!readHeaderRecords(store, h)) return false;
    if (h.Revision > NewestPackRevision) throw KavoriError("Format not supported in this revision");
    // header_ is replaced only after the file passes every check, so a rejected file leaves the
    // previous pack's header in place.
    header_ = h;
    target.BeginPack(header_);
    TPackEntry entry;
    // Entries naming no listed component are skipped. A walk stopped by an unknown revision-0 kind
    // still ends with EndPack and returns true.
    while (readEntry(store, header_.Revision, entry)) {
        if (target.IsListed(entry.Name)) target.ApplyEntry(entry, header_);
    }
    target.EndPack(header_);
    return true;
}

bool TLanguageRecord::ReadPack(const std::string& file, TPackHeader& header, std::vector<TPackEntry>& entries) {
    TStorefile store;
    if (!openPack(store, file, nullptr)) return false;
    TPackHeader h;
    if (!readHeaderRecords(store, h)) return false;
    if (h.Revision > NewestPackRevision) throw KavoriError("Format not supported in this revision");
    // On rejection or a throw, `entries` and `header` are left untouched.
    entries.clear();
    TPackEntry entry;
    while (readEntry(store, h.Revision, entry)) entries.push_back(entry);
    header = std::move(h);
    return true;
}

void TLanguageRecord::WritePack(const std::string& file, const TPackHeader& h, const std::vector<TPackEntry>& entries) {
    // An existing file is removed first so the store starts empty; when it cannot be removed,
    // nothing is written.
    if (FileExists(file) && !DeleteFile(file)) throw KavoriError("Cannot create file " + file);
    TStorefile store;
    store.Signature = LanguageFileSignature;
    store.Filename = file;
    if (!store.OpenStore()) throw KavoriError("Cannot create file " + file);
    bool ok = true;
    // A zero count from an append marks a failed write. The header writes all run regardless,
    // while the entry loop stops after the entry in which a write failed.
    auto check = [&](int32_t count) {
        if (count == 0) ok = false;
    };
    // Record 1 always carries revision 4: for LanguageId 0x0409 it holds 4 << 16 | 0x0409 =
    // 0x00040409.
    check(store.AppendInteger(0, int32_t(uint32_t(NewestPackRevision) << 16 | h.LanguageId)));
    check(store.AppendText(1, h.ListName));
    check(store.AppendText(2, h.Caption));
    check(store.AppendText(3, h.EnglishName));
    check(store.AppendText(4, JoinPackLines(h.TextLines)));
    check(store.AppendRecord(5, h.Flag.data(), int32_t(h.Flag.size())));
    check(store.AppendInteger(packtag::ProgramVersion, int32_t(h.ProgramVersion)));
    check(store.AppendInteger(packtag::Kept516, h.Kept516));
    check(store.AppendText(packtag::Kept517, h.Kept517));
    check(store.AppendText(packtag::Kept518, h.Kept518));
    check(store.AppendText(packtag::InputMethod, h.InputMethod));
    check(store.AppendText(packtag::FontName, h.FontName));
    check(store.AppendInteger(packtag::CharSet, h.CharSet));
    // Tag 516 is written a second time for the minimum font size; readers take records by
    // position, so it must stay right after the character set.
    check(store.AppendInteger(packtag::Kept516, h.MinFontSize));
    for (const TPackEntry& e : entries) {
        check(store.AppendText(e.NameTag, e.Name));
        // Every entry gets an alignment record, which revision 3 and 4 readers expect before the
        // caption.
        check(store.AppendInteger(packtag::Alignment, e.Alignment));
        check(store.AppendText(e.Caption.Tag, e.Caption.Text));
        check(store.AppendText(e.Hint.Tag, e.Hint.Text));
        check(store.AppendText(e.Items.Tag, e.Items.Text));
        if (!ok) break;
    }
    store.CloseStore();
    // A partly written file is deleted so no truncated pack is left behind.
    if (!ok) {
        DeleteFile(file);
        throw KavoriError("Cannot create file " + file);
    }
}

} // namespace kavori
