#include "app/text.h"

#include "platform/textcodec.h"

QString DecodeText(const QByteArray& bytes) { return textcodec::Decode(bytes); }
