#pragma once
// What the host window's snapshot entries do, in host terms: the snapshot library run on the
// session's node, its printed lines captured for the window.
#include "qt/SnapshotModel.h"

namespace kz3 {

class HostSession;

// The functions act on session's node and plug-in; session must outlive them.
kz3qt::SnapshotModel MakeSnapshotModel(HostSession& session);

}  // namespace kz3
