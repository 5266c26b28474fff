// The engine interface: everything the application core may use of the
// engine. Including this header gives every record, enumeration, error type,
// handle and free function, and the `Engine` object itself.
#pragma once

#include "MVEngine/Applications.h"
#include "MVEngine/Capabilities.h"
#include "MVEngine/Claims.h"
#include "MVEngine/CleanupPlans.h"
#include "MVEngine/Engine.h"
#include "MVEngine/EngineError.h"
#include "MVEngine/EngineProtocol.h"
#include "MVEngine/FileActions.h"
#include "MVEngine/JournalHistory.h"
#include "MVEngine/LargeOldDuplicates.h"
#include "MVEngine/LastScan.h"
#include "MVEngine/Lifecycle.h"
#include "MVEngine/Mutations.h"
#include "MVEngine/Preferences.h"
#include "MVEngine/RememberedLocations.h"
#include "MVEngine/ScanSessions.h"
#include "MVEngine/Trash.h"
#include "MVEngine/TreeBrowsing.h"
#include "MVEngine/TypeHierarchy.h"
#include "MVEngine/Uninstall.h"
