#pragma once
#include <QIcon>
#include <QImage>
#include <QString>

// The program's own pictures, read at run time from StandardFolders::resources() as "<name>.png".
// Each accessor reads its file on first use and hands out the same picture on every later call
// (compare with QImage::cacheKey()); a null picture means none: the folder or the file is missing or
// unreadable, nothing is kept, and the next call looks for the file again.
// The logos and toolbar pictures carry their mask as alpha; a mask accessor returns that alpha as a grey
// picture (black shows the picture, white hides it). GUI thread or any thread: the cache is guarded.
namespace Pictures {
QImage bevelsplit();       // start window: split (64 x 64)
QImage bevelunsplit();     // start window: unsplit (64 x 64)
QImage bevelpreferences(); // start window: preferences (64 x 64)
QImage normpic();          // split logo (128 x 128)
QImage normpicsmall();     // toolbar: split
QImage revpic();           // unsplit logo (128 x 128)
QImage revpicsmall();      // toolbar: unsplit
QImage preferencespic();   // toolbar: preferences
QImage logsmall();         // toolbar: log files
QImage ToolBadgeSmall();   // About box badge (146 x 20)
QImage normpicmask();
QImage normpicsmallmask();
QImage revpicmask();
QImage revpicsmallmask();
QImage preferencespicmask();
QImage logsmallmask();
QImage ToolBadgeSmallMask();
QImage DimpleKTMask();  // status light: grey, black where the light shows
QImage DimpleKTBlack(); // status light: pressed face
QImage DimpleKTWhite(); // status light: normal face

// A picture for the screen by its name ("normpic"): "<name>.png" together with "<name>@2x.png" where it
// exists, so that it stays sharp at device pixel ratios above 1. A null icon when the file is missing.
// GUI thread only.
QIcon icon(const QString& name);
} // namespace Pictures
