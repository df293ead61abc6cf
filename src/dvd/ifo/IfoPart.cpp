/*
 * Keeps an IFO table's bytes in one of four forms (empty, an owned buffer, external bytes, or a
 * view into a parent part at an offset) and reads and writes big-endian fields over them. GetData
 * and Capacity resolve a view through its parent on every call, so nested views follow the parent
 * chain to whatever buffer backs it now. SetData and ViewPartAt release the old storage, set the
 * size to every reachable byte, then call the virtual UpdateSize so the table can narrow it.
 * Resize switches the part to a zeroed owned buffer. Every read checks its range against Capacity
 * and fails with the table's class name.
 */
#include "dvd/ifo/IfoPart.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <istream>
#include <memory>
#include <ostream>
#include <typeinfo>

#include "dvd/ifo/Ifo.h"
#include "dvd/mux/TimeCode.h"
#include "support/Check.h"
#include "support/Error.h"
#include "support/LogEvent.h"

namespace kavori {

// Qualified call: during base construction only the base SetData can run, and its UpdateSize is
// the base no-op.
TIfoPart::TIfoPart(TIfo* owner, std::span<uint8_t> view) : owner_(owner) { TIfoPart::SetData(view); }

TIfoPart::~TIfoPart() = default;

std::string TIfoPart::PartName() const {
    // typeid of *this gives the dynamic type, so a failed check names the derived table.
    const char* mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    // If demangling fails the mangled name is used; "kavori::TTime_Map" becomes "IFO table
    // TTime_Map".
    std::string text = status == 0 && name ? name.get() : mangled;
    if (text.starts_with("kavori::")) text.erase(0, 8);
    return "IFO table " + text;
}

// Resets every storage field but leaves size_ and frameRate_ alone, so each caller sets size_
// itself afterwards.
void TIfoPart::Release() {
    buffer_.clear();
    buffer_.shrink_to_fit();
    external_ = nullptr;
    externalSize_ = 0;
    parent_ = nullptr;
    parentOffset_ = 0;
    ownsBuffer_ = false;
    storage_ = TStorage::stEmpty;
}

uint8_t* TIfoPart::GetData() {
    switch (storage_) {
    case TStorage::stOwned: return buffer_.data();
    case TStorage::stExternal: return external_;
    // The parent is asked for its data on each call, so a reallocated parent image is picked up
    // through the stored offset.
    case TStorage::stPartView: return parent_->GetData() + parentOffset_;
    case TStorage::stEmpty: break;
    }
    return nullptr;
}

const uint8_t* TIfoPart::GetData() const { return const_cast<TIfoPart*>(this)->GetData(); }

int TIfoPart::Capacity() const {
    switch (storage_) {
    case TStorage::stOwned: return int(buffer_.size());
    case TStorage::stExternal: return externalSize_;
    // Clamped at 0 in case the parent shrank below this view's offset.
    case TStorage::stPartView: return std::max(0, parent_->Capacity() - parentOffset_);
    case TStorage::stEmpty: break;
    }
    return 0;
}

void TIfoPart::SetData(std::span<uint8_t> bytes) {
    Release();
    // An empty span leaves the part empty with size 0, and UpdateSize is not called.
    if (bytes.empty()) {
        size_ = 0;
        return;
    }
    storage_ = TStorage::stExternal;
    external_ = bytes.data();
    externalSize_ = int(bytes.size());
    size_ = externalSize_;
    UpdateSize();
}

void TIfoPart::SetFrameRate(int rate) {
    if (rate != 25 && rate != 30)
        throw KavoriError(FormatOrRaw("Invalid Frame Per Second value %d - Only 25 or 30 allowed", Args(rate)));
    frameRate_ = uint8_t(rate);
}

void TIfoPart::LoadFromStream(std::istream& stream) {
    // Reads no more than the backed bytes, even when the derived size is larger.
    int n = std::min(GetSize(), Capacity());
    if (n > 0) stream.read(reinterpret_cast<char*>(GetData()), n);
}

void TIfoPart::SaveToStream(std::ostream& stream) const {
    int size = GetSize();
    int n = std::min(size, Capacity());
    if (n > 0) stream.write(reinterpret_cast<const char*>(GetData()), n);
    // A view whose derived size reaches past its bytes is padded with zeros.
    for (int i = n; i < size; ++i) stream.put('\0');
}

void TIfoPart::Resize(int n) {
    KAVORI_CHECK(n >= 0, PartName(), "size", n);
    // Leaving a view or external bytes drops their contents without copying; an owned buffer keeps
    // its prefix.
    if (storage_ != TStorage::stOwned) {
        Release();
        storage_ = TStorage::stOwned;
        ownsBuffer_ = true;
    }
    buffer_.resize(size_t(n), 0);
    size_ = n;
}

void TIfoPart::CheckRange(int offset, int count) const {
    // Written as offset <= Capacity() - count so that offset + count cannot overflow; with
    // capacity 10, GetDWord(7) fails because 7 > 6.
    KAVORI_CHECK(offset >= 0 && count >= 0 && offset <= Capacity() - count, PartName(), "offset", offset, "bytes",
                 count, "capacity", Capacity());
}

uint8_t TIfoPart::GetByte(int offset) const {
    CheckRange(offset, 1);
    return GetData()[offset];
}

uint16_t TIfoPart::GetWord(int offset) const {
    CheckRange(offset, 2);
    const uint8_t* p = GetData() + offset;
    // Big-endian: bytes 0x12 0x34 read as 0x1234.
    return uint16_t(p[0] << 8 | p[1]);
}

uint32_t TIfoPart::GetDWord(int offset) const {
    CheckRange(offset, 4);
    const uint8_t* p = GetData() + offset;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Spans the whole capacity, not just size_.
ByteWriter TIfoPart::Fields() { return ByteWriter({GetData(), size_t(Capacity())}, "IFO table"); }

void TIfoPart::SetTimeCode(int offset, int64_t frames) {
    Fields().put32(size_t(offset), FramesToTimeCode(frames, frameRate_));
}

void TIfoPart::SetLanguage(int offset, const std::string& text) {
    if (text.size() < 2) {
        Fields().put16(size_t(offset), 0);
        return;
    }
    // Only ASCII A to Z are lowered; "EN" is stored as 0x656E.
    auto lower = [](char c) { return uint8_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    Fields().put16(size_t(offset), uint16_t(lower(text[0]) << 8 | lower(text[1])));
}

void TIfoPart::ViewOwnerAt(int offset) {
    // Offset 0 stands for a table that has no sector, so the part is left empty.
    if (offset == 0 || owner_ == nullptr) {
        Release();
        size_ = 0;
        return;
    }
    ViewPartAt(owner_, offset);
}

void TIfoPart::ViewPartAt(TIfoPart* parent, int offset) {
    Release();
    // A null parent, or an offset at or past the parent's capacity, leaves the part empty instead
    // of viewing unbacked bytes.
    if (parent == nullptr || offset <= 0 || offset >= parent->Capacity()) {
        size_ = 0;  // nothing to view there
        return;
    }
    storage_ = TStorage::stPartView;
    parent_ = parent;
    parentOffset_ = offset;
    // The size starts at every byte the view can reach; a table's UpdateSize then narrows it to
    // its own length.
    size_ = Capacity();
    UpdateSize();
}

} // namespace kavori
