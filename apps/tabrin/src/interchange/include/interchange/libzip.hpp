// libzip, the reader of the XLSX and ODS archives. minizip, behind the archive writer, ships a
// <zip.h> of its own (reached as <minizip/zip.h>); should its folder ever come onto the include
// path ahead of the system one, this fails to compile instead of building against the wrong header.
#pragma once

#include <zip.h>

#ifndef _HAD_ZIP_H
#error "<zip.h> is not libzip's header: keep minizip's include folder off the include path"
#endif
