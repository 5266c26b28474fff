// The section models of a finished scan as the store builds and drives them:
// large files, developer files, duplicates, claims, the content breakdown and
// the installed applications. Main thread only.
#pragma once

#include "MVCore/sections/LiveAppsModel.h"
#include "MVCore/sections/LiveClaimsModel.h"
#include "MVCore/sections/LiveContentModel.h"
#include "MVCore/sections/LiveDeveloperModel.h"
#include "MVCore/sections/LiveDuplicatesModel.h"
#include "MVCore/sections/LiveLargeModel.h"
#include "MVCore/sections/RunningApplications.h"
