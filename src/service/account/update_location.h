#pragma once

#include <QString>

class CInetComm;

// The update-location document of the plug-ins host (the "Server" "update" and
// "locationupdate" settings), cut to its first 1999 bytes; empty on any failure. It is
// fetched without credentials on a connection of its own: `comm` has no connection open
// afterwards.
QString GetUpdateLocation(CInetComm* comm);
