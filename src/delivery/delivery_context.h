#pragma once

#include <QSize>
#include <QString>
#include <functional>

class COutboxStore;
class IMessages;
class ISaveFileDialog;

// What delivery works with besides the pictures and the target, handed in by whoever
// builds the send dispatcher.
struct DeliveryContext
{
    // Required: the failures of Save and Print. (An upload's "Error received back is %i"
    // goes through the service client's own messages.)
    IMessages* messages = nullptr;
    ISaveFileDialog* saveDialog = nullptr; // required for "Save"
    // The primary screen's size in device pixels; the application's primary screen when
    // not set (0 x 0 without one).
    std::function<QSize()> screenSize;
    // Where e-mail and print write their image files; the private directory of
    // tempdir::PrivateTempDir when empty.
    QString tempDir;
    // Where a send to the service is kept until it has completed, so that a failure (or a
    // crash) loses nothing; null: service sends are made directly, as they were.
    COutboxStore* outbox = nullptr;
};
