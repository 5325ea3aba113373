#pragma once

#include <QIcon>

// Kirvane's icon for its windows: the picture of the installed kirvane.svg (a source on a curved
// path, its sound waves, two receivers), drawn here at the sizes a desktop asks for, since Qt
// reads SVG only through a module the program does not use. The drawing follows the SVG's
// shapes and colours in its 64 x 64 units.
QIcon KirvaneIcon();
