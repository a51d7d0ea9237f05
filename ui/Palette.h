#pragma once

#include "git/models/RepoInfo.h"

#include <QColor>
#include <QString>

// The program's fixed colours (sRGB, opaque) and the one mapping from a repository's
// health to a colour and a Spanish label. Every view that shows a health state goes
// through healthColor/healthLabel so the dashboard, the station tabs and the rows agree.
namespace Palette {

const QColor &gray();   // clean
const QColor &amber();  // dirty
const QColor &teal();   // ahead
const QColor &violet(); // behind
const QColor &red();    // conflict; also errors outside the health mapping
const QColor &blue();   // accents, no health state

const QColor &healthColor(RepoInfo::HealthColor health);
QString healthLabel(RepoInfo::HealthColor health);

} // namespace Palette
