#pragma once
// Owners of libburn's objects: each a unique_ptr with the matching free
// function, so that every path out of a write (error, abort, exception)
// gives them back in the right order. Only LibburnEngine.cpp includes this.
#include <libburn/libburn.h>

#include <memory>

namespace kavori::lb {

struct DiscFree {
    void operator()(burn::burn_disc* p) const { burn::burn_disc_free(p); }
};
struct SessionFree {
    void operator()(burn::burn_session* p) const { burn::burn_session_free(p); }
};
struct TrackFree {
    void operator()(burn::burn_track* p) const { burn::burn_track_free(p); }
};
struct WriteOptsFree {
    void operator()(burn::burn_write_opts* p) const { burn::burn_write_opts_free(p); }
};
// A data source is reference counted: this drops our reference; libburn
// keeps its own while a track uses it.
struct SourceFree {
    void operator()(burn::burn_source* p) const { burn::burn_source_free(p); }
};
struct DriveInfoFree {
    void operator()(burn::burn_drive_info* p) const { burn::burn_drive_info_free(p); }
};
struct SpeedListFree {
    void operator()(burn::burn_speed_descriptor* p) const { burn::burn_drive_free_speedlist(&p); }
};

using DiscPtr = std::unique_ptr<burn::burn_disc, DiscFree>;
using SessionPtr = std::unique_ptr<burn::burn_session, SessionFree>;
using TrackPtr = std::unique_ptr<burn::burn_track, TrackFree>;
using WriteOptsPtr = std::unique_ptr<burn::burn_write_opts, WriteOptsFree>;
using SourcePtr = std::unique_ptr<burn::burn_source, SourceFree>;
using DriveInfoPtr = std::unique_ptr<burn::burn_drive_info, DriveInfoFree>;
using SpeedListPtr = std::unique_ptr<burn::burn_speed_descriptor, SpeedListFree>;

} // namespace kavori::lb
