// base64 (RFC 4648, with padding) and the data URIs glTF embeds buffers and
// images with, and the gallery's pages their models.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

std::string base64_encode(const uint8_t *data, size_t size);
// "data:MIME;base64,..." of the bytes.
std::string data_uri(const char *mime, const uint8_t *data, size_t size);
