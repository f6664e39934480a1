#include "ctl/base/Failure.h"
#include "ctl/report/Report.h"
#include "ctl/report/Scrubber.h"

#include <gtest/gtest.h>

namespace
{

using ctl::Json;
using ctl::ReportPart;
using ctl::Scrubber;

constexpr const char* kSecret = "Tr0ub4dor&9\"x";

ReportPart part(const std::string& name, Json content)
{
    ReportPart result;
    result.name = name;
    result.content = std::move(content);
    return result;
}

std::string textOf(const Json& report) { return ctl::printed(report, ctl::Layout::kLines); }

// All parts hold the secret, and say in this place alone that it is one.
std::string reportThatLearnsFrom(const std::string& place)
{
    std::vector<ReportPart> parts;
    for (const char* name : {"status", "settings", "history", "doctor", "versions"}) {
        Json content = {{"text", std::string("before ") + kSecret + " behind"},
                        {"list", {1, {{"deep", kSecret}}}}};
        if (place == name) content["list"][1]["password"] = kSecret;
        parts.push_back(part(name, content));
    }
    parts.push_back(part("log", std::string("line one\nline ") + kSecret + " two\n"));
    ReportPart failed = part("other", nullptr);
    failed.problem = std::string("cannot read ") + kSecret;
    parts.push_back(failed);
    return textOf(ctl::makeReport(
        0, parts,
        place == "known" ? std::vector<std::string>{kSecret} : std::vector<std::string>()));
}

TEST(ReportPartsTest, ASecretOfOnePlaceIsMaskedInAll)
{
    for (const char* place : {"status", "settings", "history", "doctor", "versions", "known"}) {
        const std::string text = reportThatLearnsFrom(place);
        EXPECT_EQ(text.find("Tr0ub4dor"), std::string::npos) << place << "\n" << text;
        EXPECT_NE(text.find("before ******** behind"), std::string::npos) << text;
    }
    // Seen to be there otherwise.
    EXPECT_NE(reportThatLearnsFrom("nowhere").find("Tr0ub4dor"), std::string::npos);
}

TEST(ReportPartsTest, ASecretIsMaskedInItsOtherFormsToo)
{
    Scrubber scrubber;
    scrubber.learnSecret("s3cret/+word");
    // base64 of the secret alone and behind one, two and three other bytes; hexadecimal;
    // with % for all and for the odd ones.
    for (const char* form : {
             "s3cret/+word",
             "czNjcmV0Lyt3b3Jk",
             "eHMzY3JldC8rd29yZA==",
             "eHhzM2NyZXQvK3dvcmQ=",
             "eHh4czNjcmV0Lyt3b3Jk",
             "7333637265742f2b776f7264",
             "7333637265742F2B776F7264",
             "%73%33%63%72%65%74%2f%2b%77%6f%72%64",
             "s3cret%2F%2Bword",
             "\\x73\\x33\\x63\\x72\\x65\\x74\\x2F\\x2B\\x77\\x6F\\x72\\x64",
         }) {
        const std::string text = scrubber.masked("a " + std::string(form) + " b");
        EXPECT_NE(text.find("********"), std::string::npos) << form << " -> " << text;
        // What is left of it: the bytes at its edges that share a digit with others.
        EXPECT_LT(text.size(), std::string("a ******** b").size() + 8) << text;
    }
}

TEST(ReportPartsTest, WhatIsNamedAsASecretInALineIsMaskedToItsEnd)
{
    const Scrubber scrubber;
    for (const char* line : {"password=hush now", "Password: hush now", "x --vpn-passwd = hush now",
                             "{\"token\":\"hush now\"}", "secret_key: hush now"}) {
        const std::string text = scrubber.masked(std::string(line) + "\nnext");
        EXPECT_EQ(text.find("hush"), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.find('\n')), "\nnext");
    }
    EXPECT_EQ(scrubber.masked("the password is set"), "the password is set");
}

TEST(ReportPartsTest, KeysAndCertificatesAreMaskedAlsoWhereTheTextCutsThem)
{
    const Scrubber scrubber;
    const std::string pem = "-----BEGIN X KEY-----\nMIIBhush\n-----END X KEY-----";
    EXPECT_EQ(scrubber.masked("a\n" + pem + "\nb\n" + pem), "a\n********\nb\n********");
    EXPECT_EQ(scrubber.masked("MIIBhush\n-----END X KEY-----\nb"), "********\nb");
    EXPECT_EQ(scrubber.masked("a\n-----BEGIN X KEY-----\nMIIBhush"), "a\n********");
}

TEST(ReportPartsTest, AKeyThatGoesOverSeveralLinesOfTheLogIsMasked)
{
    const Json report = ctl::makeReport(
        0,
        {part("log", "one\n-----BEGIN PRIVATE KEY-----\nhush\n-----END PRIVATE KEY-----\ntwo\n")},
        {});
    EXPECT_EQ(report.at("log"), Json({"one", "********", "two"}));
}

TEST(ReportPartsTest, AShortSecretIsMaskedAsAWordAndLeavesOtherWordsAlone)
{
    Scrubber scrubber;
    scrubber.learnSecret("an");
    EXPECT_EQ(scrubber.masked("an answer, \"an\""),
              "********"
              " answer, \"********\"");
}

TEST(ReportPartsTest, SwitchesThatTellOfASecretStay)
{
    const Scrubber scrubber;
    const Json value = {{"password_set", true}, {"password", ""}, {"secret", nullptr}};
    EXPECT_EQ(scrubber.maskedJson(value), value);
}

TEST(ReportPartsTest, EachPartIsBoundedAndTheManifestSaysSo)
{
    Json history = {{"entries", Json::array()}};
    for (int id = 0; id < 3000; ++id) {
        history["entries"].push_back({{"id", id}, {"detail", std::string(512, 'x')}});
    }
    const Json report = ctl::makeReport(
        0,
        {part("history", history), part("status", {{"big", std::string(300 * 1024, 'x')}}),
         part("settings", {{"small", 1}})},
        {});
    EXPECT_LT(textOf(report).size(), ctl::kMaxHistoryBytes * 2);
    // The newest rows are kept.
    EXPECT_EQ(report.at("history").at("entries").back().at("id"), 2999);
    EXPECT_GT(report.at("history").at("entries").size(), 1500U);
    EXPECT_EQ(report.at("status"), nullptr);
    const Json& parts = report.at("manifest").at("parts");
    EXPECT_EQ(parts.at(0).at("cut"), true);
    EXPECT_EQ(parts.at(1).at("problem"), "larger than 256.0 KiB");
    EXPECT_EQ(parts.at(2).at("cut"), false);
    EXPECT_EQ(parts.at(2).at("bytes"), 11);
}

}  // namespace
