#include "service/Pem.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using vpnd::kMaxCertificateTextBytes;
using vpnd::normalizedCertificates;

const std::string kBegin = "-----BEGIN CERTIFICATE-----";
const std::string kEnd = "-----END CERTIFICATE-----";

// A sequence of 51 bytes: 68 characters, one full line and a short one.
const std::string kLine1 = "MDEMLzAxMjM0NTY3ODkwMTIzNDU2Nzg5MDEyMzQ1Njc4OTAxMjM0NTY3ODkwMTIz";
const std::string kLine2 = "NDU2";
const std::string kNormal = kBegin + "\n" + kLine1 + "\n" + kLine2 + "\n" + kEnd + "\n";
// The smallest ones, with each padding: an empty sequence, and one with a NULL in it.
const std::string kEmpty = kBegin + "\nMAA=\n" + kEnd + "\n";
const std::string kNull = kBegin + "\nMAIFAA==\n" + kEnd + "\n";

std::string base64(const std::string& bytes)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned int held = 0;
    unsigned int bits = 0;
    for (const char c : bytes) {
        held = ((held << 8) | static_cast<unsigned char>(c)) & 0xffff;
        for (bits += 8; bits >= 6; bits -= 6) out += alphabet[(held >> (bits - 6)) & 0x3f];
    }
    if (bits > 0) out += alphabet[(held << (6 - bits)) & 0x3f];
    while (out.size() % 4 != 0) out += '=';
    return out;
}

std::string normalized(const std::string& text)
{
    return normalizedCertificates(text).value_or("refused");
}

TEST(PemTest, AWellFormedCertificateStaysAsItIs)
{
    EXPECT_EQ(normalized(kNormal), kNormal);
    EXPECT_EQ(normalized(kEmpty), kEmpty);
    EXPECT_EQ(normalized(kNull), kNull);
    EXPECT_EQ(normalized(kNormal + kNull), kNormal + kNull);
}

TEST(PemTest, EveryFormThatScriptsMakeOfItIsAccepted)
{
    const std::string accepted[] = {
        kBegin + "\r\n" + kLine1 + "\r\n" + kLine2 + "\r\n" + kEnd + "\r\n",
        kBegin + "\n" + kLine1 + "\n" + kLine2 + "\n" + kEnd,
        kBegin + "\\n" + kLine1 + "\\n" + kLine2 + "\\n" + kEnd + "\\n",
        kBegin + "\\r\\n" + kLine1 + "\\r\\n" + kLine2 + "\\r\\n" + kEnd + "\\r\\n",
        kBegin + "\r" + kLine1 + "\r" + kLine2 + "\r" + kEnd,
        kBegin + kLine1 + kLine2 + kEnd,
        kBegin + " " + kLine1 + " " + kLine2 + " " + kEnd,
        kBegin + "\n  " + kLine1 + "\t\n\n" + kLine2 + "\n" + kEnd,
        kLine1 + kLine2,
        kLine1 + "\n" + kLine2 + "\n",
        "  " + kLine1 + kLine2 + "  ",
        kLine1 + "\\n" + kLine2,
        "subject=/CN=Example CA \xc3\xa4\n" + kNormal + "some text behind it",
    };
    for (const std::string& text : accepted) EXPECT_EQ(normalized(text), kNormal) << text;
}

TEST(PemTest, APrivateKeyBesideTheCertificateIsLeftOut)
{
    const std::string key = "-----BEGIN PRIVATE KEY-----\nMAA=\n-----END PRIVATE KEY-----\n";
    EXPECT_EQ(normalized(key + kNormal + key), kNormal);
    EXPECT_EQ(normalized(key), "refused");
}

TEST(PemTest, WhatIsNoCertificateIsRefused)
{
    const std::string refused[] = {
        "",
        " ",
        "\n",
        "no certificate",
        "abc",
        "abc,)",
        kBegin,
        kEnd,
        kBegin + kEnd,
        kBegin + "\n" + kEnd,
        kBegin + "\n" + kLine1 + "\n" + kLine2 + "\n",            // not ended
        kEnd + "\n" + kLine1 + kLine2 + "\n" + kBegin,            // the wrong way round
        kBegin + "\n" + kLine1 + "\n" + kEnd,                     // cut
        kBegin + "\n" + kLine1 + kLine2 + "AAAA\n" + kEnd,        // too long
        kBegin + "\n" + kLine1 + kLine2.substr(1) + "\n" + kEnd,  // not in fours
        kBegin + "\n" + kLine1 + "N*U2\n" + kEnd,                 // no base64
        kBegin + "\n" + kBegin + "\nMAA=\n" + kEnd,               // one within another
        kBegin + "\nMAA=\n</ca>\nlog /tmp/x\n" + kEnd,            // more than base64
        kNormal + kBegin + "\nMQA=\n" + kEnd + "\n",              // the second is bad
        "-----BEGIN TRUSTED CERTIFICATE-----\nMAA=\n-----END TRUSTED CERTIFICATE-----\n",
        "-----begin certificate-----\nMAA=\n-----end certificate-----\n",
        "MAA==",
        "MA==",
        "MAA",
        "M===",
        "====",
        "=MAA",
        "MA=A",
        "MAA=MAA=",
        "MAIFAA==AAAA",
        "MQA=",
        "MAB=AA",
        "MIAAAA==",  // indefinite length
        "MIEA",      // a length of 0 in two bytes
        "MIECBQA=",  // a short length in the long form
        "MIIAAA==",  // the same in three bytes
        "MIQAAAAA",  // a length of four bytes
        "MIP///8=",  // a length beyond the end
        std::string("MA\0A=", 5),
    };
    for (const std::string& text : refused) EXPECT_EQ(normalized(text), "refused") << text;
}

TEST(PemTest, LongLengthsMustBeExactAndShortest)
{
    const auto accepts = [](const std::string& head, std::size_t content) {
        return normalizedCertificates(base64(head + std::string(content, 'x'))).has_value();
    };
    using namespace std::string_literals;
    EXPECT_TRUE(accepts("\x30\x7f", 127));
    EXPECT_TRUE(accepts("\x30\x81\x80", 128));
    EXPECT_FALSE(accepts("\x30\x81\x80", 127));
    EXPECT_FALSE(accepts("\x30\x81\x80", 129));
    EXPECT_FALSE(accepts("\x30\x81\x7f", 127));
    EXPECT_TRUE(accepts("\x30\x82\x01\x00"s, 256));
    EXPECT_FALSE(accepts("\x30\x82\x01\x00"s, 255));
    EXPECT_FALSE(accepts("\x30\x82\x00\xff"s, 255));
    EXPECT_FALSE(accepts("\x30\x83\x00\x01\x00"s, 256));
}

TEST(PemTest, ATextBeyondTheCapIsNotLookedAt)
{
    const std::string padding(kMaxCertificateTextBytes - kNormal.size(), '\n');
    EXPECT_EQ(normalized(padding + kNormal), kNormal);
    EXPECT_EQ(normalized(padding + "\n" + kNormal), "refused");
}

}  // namespace
