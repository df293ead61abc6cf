/*
 * Checks the signed record file. It holds a header of the signature and a little-endian record
 * count, then records framed by a leading length, a tag, the payload and a trailing length, which
 * the tests rebuild byte by byte with le32. A store is opened with Signature and Filename set,
 * read or appended at its current record, and closed, which is when the count in the header is
 * rewritten. The tests walk it forwards, backwards through the trailing lengths and by index, and
 * open foreign and damaged files.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/Fixtures.h"
#include "support/Error.h"
#include "support/Storefile.h"

using namespace kavori;
using kavori::test::ReadFile;
using kavori::test::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kSig = "QEL LANGUAGE FILE";

// Little-endian, lowest byte first: le32(0x205) gives the bytes 05 02 00 00.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (8 * i));
    return s;
}

// Writes three records: a text (tag 1), an integer (tag 512), bytes (tag 3).
void writeSample(const fs::path& p) {
    TStorefile st;
    st.Signature = kSig;
    st.Filename = p.string();
    ASSERT_TRUE(st.OpenStore());
    // The text is UTF-8 and nine bytes long, two of them for the ç; each Append returns the new
    // record count, 1 to 3 here.
    EXPECT_EQ(st.AppendText(1, "Fran\xC3\xA7" "ais"), 1);
    EXPECT_EQ(st.AppendInteger(512, 0x03000876), 2);
    const uint8_t bytes[3] = {9, 8, 7};
    EXPECT_EQ(st.AppendRecord(3, bytes, 3), 3);
    st.CloseStore();
}

TEST(StorefileTest, EmptyStoreIsSignatureAndZeroCount) {
    TempDir dir;
    fs::path p = dir / "lang/KVR_00000409.SPK"; // missing folders are created
    TStorefile st;
    st.Signature = kSig;
    st.Filename = p.string();
    ASSERT_TRUE(st.OpenStore());
    EXPECT_EQ(st.RecordCount(), 0);
    EXPECT_TRUE(st.AtEndOfStore());
    st.CloseStore();
    EXPECT_EQ(ReadFile(p), kSig + le32(0));
    // Seventeen signature bytes plus four count bytes make 21.
    EXPECT_EQ(fs::file_size(p), 21u);
}

TEST(StorefileTest, FourByteRecordTakesSixteenBytes) {
    TempDir dir;
    fs::path p = dir / "one.spk";
    {
        TStorefile st;
        st.Signature = kSig;
        st.Filename = p.string();
        ASSERT_TRUE(st.OpenStore());
        EXPECT_EQ(st.AppendInteger(0x205, 0x11223344), 1);
    } // the destructor closes and writes the count
    // The record takes 16 bytes: leading length 12, tag 0x205, the four-byte value and trailing
    // length 16, the size of the whole record, which is what a backward walk steps over.
    EXPECT_EQ(ReadFile(p), kSig + le32(1) + le32(12) + le32(0x205) + le32(0x11223344) + le32(16));
}

TEST(StorefileTest, WalksForwardsBackwardsAndByIndex) {
    TempDir dir;
    fs::path p = dir / "s.spk";
    writeSample(p);
    TStorefile st;
    st.Signature = kSig;
    st.Filename = p.string();
    st.ReadOnly = true;
    ASSERT_TRUE(st.OpenStore());
    ASSERT_EQ(st.RecordCount(), 3);

    uint32_t tag = 0;
    // The first record is current right after opening, so its nine-byte payload is measured
    // without a move.
    EXPECT_EQ(st.PayloadSize(), 9);
    EXPECT_EQ(st.ReadText(&tag, false), "Fran\xC3\xA7" "ais"); // stays on the record
    EXPECT_EQ(tag, 1u);
    EXPECT_EQ(st.ReadText(&tag, true), "Fran\xC3\xA7" "ais");
    EXPECT_EQ(st.ReadInteger(&tag, true), 0x03000876);
    EXPECT_EQ(tag, 512u);
    uint8_t two[2] = {0, 0};
    // ReadRecord returns the record's tag, here 3, while copying only min(2, 3) = 2 of the three
    // payload bytes.
    EXPECT_EQ(st.ReadRecord(two, 2, true), 3u); // min(size, payload)
    EXPECT_EQ(two[0], 9);
    EXPECT_EQ(two[1], 8);
    EXPECT_TRUE(st.AtEndOfStore());
    // Past the last record a read copies nothing and returns tag 0, even when asked for size -1.
    EXPECT_EQ(st.ReadRecord(two, -1, true), 0u);

    // Backwards, from the end, through the trailing lengths only.
    std::vector<uint32_t> tags;
    st.LastRecord();
    for (int i = 0; i < 3; ++i) {
        tags.push_back(st.ReadRecord(nullptr, 0, false));
        st.PreviousRecord();
    }
    EXPECT_EQ(tags, (std::vector<uint32_t>{3, 512, 1}));

    // Jumps in any order, repeats included, land on the record with that index whatever was
    // current before.
    for (int32_t idx : {2, 0, 1, 1, 2, 0}) {
        st.GotoRecord(idx);
        EXPECT_EQ(st.RecordIndex(), idx);
        EXPECT_EQ(st.ReadRecord(nullptr, 0, false), (std::vector<uint32_t>{1, 512, 3})[size_t(idx)]) << idx;
    }
    // Index 3 equals the record count, which is the end position where appends go.
    st.GotoRecord(3);
    EXPECT_TRUE(st.AtEndOfStore());
}

TEST(StorefileTest, BadSignatureOrMissingFileLeavesItClosed) {
    TempDir dir;
    fs::path p = dir / "other.spk";
    std::ofstream(p, std::ios::binary) << "QEL LANGUAGE FILX" << le32(0);
    TStorefile st;
    st.Signature = kSig;
    st.Filename = p.string();
    EXPECT_FALSE(st.OpenStore());
    EXPECT_FALSE(st.IsOpen());
    // A store that failed to open behaves as an empty one: it is at its end, reads give "" and the
    // tag is cleared to 0.
    EXPECT_TRUE(st.AtEndOfStore());
    uint32_t tag = 7;
    EXPECT_EQ(st.ReadText(&tag, true), "");
    EXPECT_EQ(tag, 0u);
    EXPECT_EQ(ReadFile(p), "QEL LANGUAGE FILX" + le32(0)); // untouched

    // A read-only store never creates its file.
    TStorefile ro;
    ro.Signature = kSig;
    ro.Filename = (dir / "absent.spk").string();
    ro.ReadOnly = true;
    EXPECT_FALSE(ro.OpenStore());
    EXPECT_FALSE(fs::exists(dir / "absent.spk"));
}

TEST(StorefileTest, ReadOnlyStoreRefusesWrites) {
    TempDir dir;
    fs::path p = dir / "s.spk";
    writeSample(p);
    const std::string before = ReadFile(p);
    TStorefile st;
    st.Signature = kSig;
    st.Filename = p.string();
    st.ReadOnly = true;
    ASSERT_TRUE(st.OpenStore());
    // Moving to the end first means each write below is refused for read-only mode alone, not for
    // being off the end.
    st.GotoRecord(3);
    for (auto write : std::vector<std::function<void()>>{[&] { st.AppendText(1, "x"); },
                                                          [&] { st.AppendInteger(1, 2); },
                                                          [&] { st.EraseStore(); }}) {
        try {
            write();
            ADD_FAILURE() << "no exception";
        } catch (const KavoriError& e) {
            EXPECT_STREQ(e.what(), "Attempt to write a data while in ReadOnly mode");
        }
    }
    st.CloseStore();
    EXPECT_EQ(ReadFile(p), before);
}

TEST(StorefileTest, AppendOnlyAtEndCountOnlyOnCloseAndErase) {
    TempDir dir;
    fs::path p = dir / "s.spk";
    writeSample(p);
    TStorefile st;
    st.Signature = kSig;
    st.Filename = p.string();
    ASSERT_TRUE(st.OpenStore());
    // Appending anywhere but the end returns 0 and adds no record: the count later reaches 4, not
    // 5.
    EXPECT_EQ(st.AppendText(1, "middle"), 0); // current record is the first one
    st.GotoRecord(3);
    EXPECT_EQ(st.AppendText(9, "tail"), 4);
    // The header still says 3 after the append; only CloseStore writes 4.
    EXPECT_EQ(ReadFile(p).substr(kSig.size(), 4), le32(3)); // header not yet rewritten
    st.CloseStore();
    EXPECT_EQ(ReadFile(p).substr(kSig.size(), 4), le32(4));

    ASSERT_TRUE(st.OpenStore());
    // EraseStore keeps the store open and empties it, so the closed file is just signature and
    // zero count, 21 bytes.
    st.EraseStore();
    EXPECT_TRUE(st.IsOpen());
    EXPECT_EQ(st.RecordCount(), 0);
    st.CloseStore();
    EXPECT_EQ(fs::file_size(p), 21u);
}

TEST(StorefileTest, RelativeNameUsesCurrentFolderAndDamagedLengthEndsWalk) {
    TempDir dir;
    std::string old = fs::current_path().string();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    {
        TStorefile st;
        st.Signature = "SIG";
        st.Filename = "rel.spk";
        ASSERT_TRUE(st.OpenStore());
        // OpenStore rewrites a relative Filename into the full path under the folder current at
        // that moment.
        EXPECT_EQ(st.Filename, (dir / "rel.spk").string());
    }
    ASSERT_EQ(chdir(old.c_str()), 0);
    // A record whose leading length points past the end of the file.
    std::ofstream(dir / "bad.spk", std::ios::binary) << "SIG" << le32(2) << le32(1000) << le32(1) << "ab";
    TStorefile st;
    st.Signature = "SIG";
    st.Filename = (dir / "bad.spk").string();
    st.ReadOnly = true;
    ASSERT_TRUE(st.OpenStore());
    // The current record's length runs past the file, so it has no readable payload.
    EXPECT_EQ(st.PayloadSize(), 0);
    // Five steps on a two-record store must stop at the end rather than follow the bad length.
    for (int i = 0; i < 5; ++i) st.NextRecord();
    EXPECT_TRUE(st.AtEndOfStore());
    st.LastRecord();
    st.PreviousRecord();
    // From the end, stepping back over the damaged data yields no record and tag 0.
    EXPECT_EQ(st.ReadRecord(nullptr, 0, true), 0u);
}

} // namespace
