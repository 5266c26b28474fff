// The reclaimable estimate: what removing candidates would free given clones
// and hard links, and how a reclaimable figure is labelled for presentation.
#pragma once

#include "MVEngine/TreeBrowsing.h"
