#include "tests/ctl/CtlProgram.h"
#include "tests/ctl/Scripts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <nlohmann/json.hpp>

namespace
{

using Json = nlohmann::ordered_json;

class ReportTest : public testing::Test
{
protected:
    // A journal that says this.
    void journalSays(const std::string& script)
    {
        const std::string folder = program.path("bin");
        ::mkdir(folder.c_str(), 0700);
        const std::string path = program.write("bin/journalctl", "#!/bin/sh\n" + script);
        ::chmod(path.c_str(), 0700);
        program.setEnvironment("PATH", folder + ":/usr/bin:/bin");
    }

    Json report()
    {
        const CtlResult result = program.run({"report", program.path("r.json")});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        summary = result.out;
        return Json::parse(program.read("r.json"));
    }

    CtlProgram program;
    std::string summary;
};

TEST_F(ReportTest, HoldsEachPartAndSaysSo)
{
    FakeService service(program.socketPath());
    scripts::play(service);
    journalSays("echo \"$@\"; echo second");
    const Json all = report();
    EXPECT_EQ(all.at("manifest").at("format"), "orva-vpn-report");
    std::vector<std::string> names;
    for (const Json& each : all.at("manifest").at("parts")) {
        names.push_back(each.at("name"));
        EXPECT_EQ(each.at("problem"), nullptr) << each;
        EXPECT_EQ(each.at("bytes"), all.at(names.back()).dump().size()) << names.back();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"versions", "status", "settings", "history",
                                               "doctor", "log"}));
    EXPECT_EQ(all.at("log").size(), 2U);
    EXPECT_NE(all.at("log").at(0).get<std::string>().find("--unit orva-vpnd"), std::string::npos);
    EXPECT_EQ(all.at("doctor").at("stages").size(), 11U);
    EXPECT_NE(summary.find("written: "), std::string::npos);
    struct stat status = {};
    ASSERT_EQ(::stat(program.path("r.json").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600U);
}

TEST_F(ReportTest, SecretsPlantedInEachInputAreNotInIt)
{
    // Each input has its own secret under a telling name, and the password of the service,
    // which only GET /v1/settings?secrets=1 tells, without one.
    const std::string password = scripts::kPassword;
    const std::string base64 = "VHIwdWI0ZG9yLTk";  // of it
    FakeService service(program.socketPath());
    service.answer("GET /v1/status", 200,
                   scripts::status(R"({"token": "status-hush", "server_words": "x )" + password +
                                   R"( y", "settings": {"user": ")" + base64 + R"("}})"));
    service.answer("GET /v1/settings", 200,
                   scripts::settings(R"({"settings": {"password": "settings-hush",
                     "device_name": ")" +
                                     password + "\"}}"));
    service.answer("GET /v1/settings?secrets=1", 200,
                   scripts::settings(R"({"settings": {"password": ")" + password + "\"}}"));
    service.answer("GET /v1/history?limit=1000", 200,
                   R"({"life": "a", "entries": [{"id": 1, "detail": "set to )" + password +
                       R"(", "secret": "history-hush"}]})");
    journalSays("echo 'password=log-hush'; echo 'it is " + password +
                " and settings-hush'; echo '-----BEGIN PRIVATE KEY-----'; echo key-hush; echo "
                "'-----END PRIVATE KEY-----'");
    const Json all = report();
    const std::string text = all.dump() + summary;
    for (const std::string& each :
         {std::string("hush"), password, base64, std::string("MIIB"), std::string("BEGIN")}) {
        EXPECT_EQ(text.find(each), std::string::npos) << each << "\n" << all.dump(1);
    }
    EXPECT_EQ(all.at("log").at(1), "it is ******** and ********");
    EXPECT_EQ(all.at("status").at("settings").at("password_set"), true);
}

TEST_F(ReportTest, IsWrittenWithoutAServiceAndWithoutAJournal)
{
    program.setEnvironment("PATH", program.path("nothing"));
    const Json all = report();
    EXPECT_EQ(all.at("status"), nullptr);
    EXPECT_EQ(all.at("log"), nullptr);
    EXPECT_EQ(all.at("doctor").at("first_bad"), "service");
    EXPECT_NE(summary.find("status    missing: there is no service at"), std::string::npos)
        << summary;
    EXPECT_NE(summary.find("log       missing: journalctl: No such file"), std::string::npos)
        << summary;
    const CtlResult opened = program.run({"--from", program.path("r.json"), "status"});
    EXPECT_EQ(opened.exitCode, 8);
    EXPECT_NE(opened.err.find("the report has no status: there is no service"), std::string::npos)
        << opened.err;
}

TEST_F(ReportTest, AJournalThatDoesNotEndIsLeft)
{
    journalSays("echo one; exec sleep 1000");
    const Json all = report();
    EXPECT_EQ(all.at("log"), Json({"one"}));
    EXPECT_EQ(all.at("manifest").at("parts").at(5).at("problem"), "journalctl does not end");
}

TEST_F(ReportTest, OpensAtHomeAsOnThePanel)
{
    std::vector<CtlResult> there;
    {
        FakeService service(program.socketPath());
        scripts::play(service);
        service.answer("GET /v1/status", 200, scripts::status());
        journalSays("true");
        for (const char* each : {"status", "history"}) there.push_back(program.run({each}));
        report();
    }
    const std::string file = program.path("r.json");
    EXPECT_EQ(program.run({"--from", file, "status"}).out, there[0].out);
    EXPECT_EQ(program.run({"--from", file, "history"}).out, there[1].out);
    const CtlResult doctor = program.run({"doctor", "--from", file});
    EXPECT_NE(doctor.out.find("service      good"), std::string::npos) << doctor.out;
    EXPECT_EQ(program.run({"doctor", "--from", file, "--get", "stages.0.verdict"}).out, "good\n");
    EXPECT_EQ(program.run({"history", "--from", file, "--follow"}).exitCode, 2);
}

TEST_F(ReportTest, TheLogIsItsEndAndBounded)
{
    FakeService service(program.socketPath());
    scripts::play(service);
    std::string log;
    for (int i = 0; i < 40000; ++i) log += "line " + std::to_string(i) + " of the log\n";
    const std::string path = program.write("log", log);
    ASSERT_EQ(program.run({"report", program.path("r.json"), "--log", path}).exitCode, 0);
    const Json all = Json::parse(program.read("r.json"));
    EXPECT_EQ(all.at("log").back(), "line 39999 of the log");
    EXPECT_LE(all.at("log").dump().size(), 700U * 1024);
    EXPECT_EQ(all.at("log").at(0).get<std::string>().substr(0, 5), "line ");
    EXPECT_EQ(all.at("manifest").at("parts").at(5).at("cut"), true);
    journalSays("i=0; while [ $i -lt 400 ]; do printf '%8000d\\n' $i; i=$((i+1)); done");
    const Json journal = report();
    EXPECT_EQ(journal.at("manifest").at("parts").at(5).at("cut"), true);
    EXPECT_LT(journal.at("log").size(), 70U);
}

TEST_F(ReportTest, WhatIsNoReportIsTold)
{
    for (const std::string& content :
         {std::string(), std::string("{}"), std::string("[1]"), std::string("x"),
          std::string(R"({"manifest": {"format": "other"}})"), std::string(9 * 1024 * 1024, ' ')}) {
        const CtlResult result =
            program.run({"--from", program.write("r.json", content), "status"});
        EXPECT_EQ(result.exitCode, 2) << content.substr(0, 50);
        EXPECT_NE(result.err, "");
    }
    const std::string later = R"({"manifest": {"format": "orva-vpn-report", "version": 2,
                                  "by": "orva-vpnctl 9"}})";
    const CtlResult result = program.run({"--from", program.write("r.json", later), "status"});
    EXPECT_EQ(result.exitCode, 10);
    EXPECT_NE(result.err.find("orva-vpnctl 9"), std::string::npos);
}

}  // namespace
