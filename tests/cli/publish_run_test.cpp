// Publishing on the command line: the real executable runs over a loopback web server, then puts
// what it stored onto a real sshd on 127.0.0.1, and publishes the same result again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "child_process.h"
#include "config/config_store.h"
#include "job/image_names.h"
#include "platform/files.h"
#include "support/http_server.h"
#include "support/scoped_env.h"
#include "support/sshd_server.h"
#include "support/temp_dir.h"
#include "text/codec.h"

namespace zembrat::testing {
namespace {
using namespace text::literals;

const std::string kProgram = ZEMBRAT_EXECUTABLE;
const std::string kPngA = "\x89PNG\r\n\x1a\n picture a";
const std::string kPngB = "\x89PNG\r\n\x1a\n picture b";

class PublishRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "sshd needs root for its privilege separation";
        ASSERT_TRUE(sshd.started()) << sshd.error();
        ASSERT_TRUE(web.started());
        // The program runs with the test's folder as its home.
        const std::string key = SshdServer::MakeUserKey(dir.path() + "/.ssh");
        ASSERT_TRUE(sshd.Authorize(key));
        web.Set("/a.png", Reply::Ok(kPngA, "image/png"));
        web.Set("/b.png", Reply::Ok(kPngB, "image/png"));
        articles = dir / "文章"_gbk;
        dir.Write("文章/一.htm"_gbk,
                  "<img src=\"" + web.Url("/a.png") + "\"><img src=\"" + web.Url("/b.png") + "\">");
        settings = dir / "Zembrat.ini";
        config::ConfigStore store;
        ASSERT_TRUE(store.Open(settings, config::DiskFile));
        store.SetSection("基本配置"_gbk);
        store.WriteText("新的域名前缀"_gbk, "img.example.com");
        target = "sftp://root@127.0.0.1:" + std::to_string(sshd.port()) + sshd.root() + "/站点/";
    }
    int Run(std::vector<std::string> args, std::string* out) {
        return RunOn(articles, std::move(args), out);
    }
    // The program over another folder than the article folder.
    int RunOn(const std::string& folder, std::vector<std::string> args, std::string* out) {
        args.insert(args.end(), {text::Utf8FromGbk(folder), "--settings", settings});
        std::string err;
        const int status = RunToEnd(kProgram, args, dir.path(), out, &err);
        *out += err;
        return status;
    }
    std::string OnServer(const std::string& relative) const {
        return ReadFileOrMissing(text::GbkFromUtf8(sshd.root() + "/站点/" + relative));
    }

    SshdServer sshd;
    HttpServer web;
    TempDir dir;
    ScopedEnv noAgent{"SSH_AUTH_SOCK", nullptr};
    std::string articles, settings, target;
};

TEST_F(PublishRunTest, ARunPublishesItsImagesThenNothingIsSentAgainAndOtherBytesAreNeverReplaced) {
    const std::string a = "files/img/" + job::ContentName(kPngA) + ".png";
    const std::string b = "files/img/" + job::ContentName(kPngB) + ".png";
    std::string out;
    // A host met for the first time is refused without the switch, told once whatever the
    // number of files, naming the switch; nothing is sent.
    EXPECT_EQ(Run({"--run", "--publish", target}, &out), 1);
    EXPECT_NE(out.find("host key is unknown"), std::string::npos) << out;
    EXPECT_EQ(out.find("host key is unknown"), out.rfind("host key is unknown")) << out;
    EXPECT_NE(out.find("--accept-new-host-key"), std::string::npos) << out;
    EXPECT_EQ(OnServer(a), "<missing>");

    const std::string report = dir / "r.csv";
    EXPECT_EQ(
        Run({"--run", "--publish", target, "--accept-new-host-key", "--report", report}, &out), 0)
        << out << sshd.Log();
    EXPECT_EQ(OnServer(a), kPngA);
    EXPECT_EQ(OnServer(b), kPngB);
    EXPECT_EQ(OnServer("一.htm"), "<missing>");  // articles only when asked
    const std::string rows = ReadFileOrMissing(dir / "r-publish.csv");
    EXPECT_NE(rows.find(a + ",uploaded,"), std::string::npos) << rows;
    // The key accepted by each of the uploads at once is written down once.
    EXPECT_EQ(ReadFileOrMissing(dir / ".ssh/known_hosts"), sshd.KnownHostsLine() + "\n");
    const int logins = sshd.Logins();

    // Alone, over the earlier result: the manifest knows both, so the server is not even asked.
    EXPECT_EQ(Run({"--publish", target}, &out), 0) << out;
    EXPECT_NE(out.find("0 uploaded, 2 published before"), std::string::npos) << out;
    EXPECT_EQ(sshd.Logins(), logins);

    // The dry run lists what would be sent (the article, asked for now) and sends nothing.
    EXPECT_EQ(Run({"--dry-run", "--publish", target, "--publish-articles"}, &out), 0) << out;
    EXPECT_NE(out.find("would upload"), std::string::npos) << out;
    EXPECT_NE(out.find(": 1 would be uploaded, 2 published before"), std::string::npos) << out;
    EXPECT_EQ(out.find("  download  "), std::string::npos) << out;  // no download's dry run
    EXPECT_EQ(OnServer("一.htm"), "<missing>");

    // Someone else's bytes under one of the names: a conflict, told, and left as they are.
    std::ofstream(sshd.root() + "/站点/" + b, std::ios::trunc) << "other bytes";
    EXPECT_EQ(Run({"--publish", target, "--check-remote"}, &out), 1);
    EXPECT_NE(out.find("conflict"), std::string::npos) << out;
    EXPECT_NE(out.find("一.htm"), std::string::npos) << out;  // the article that uses it
    EXPECT_EQ(OnServer(b), "other bytes");
}

// Secrets as their owners expect: a password in a target is refused and never repeated, a key
// others may read is refused with the fix named, as OpenSSH refuses it.
TEST_F(PublishRunTest, APasswordIsNeverRepeatedAndAKeyOthersMayReadIsRefused) {
    std::string out;
    const std::string withPassword =
        "sftp://root:hunter2@127.0.0.1:" + std::to_string(sshd.port()) + sshd.root() + "/站点/";
    EXPECT_EQ(Run({"--run", "--publish", withPassword}, &out), 1);
    EXPECT_NE(out.find("no password in a target"), std::string::npos) << out;
    EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
    EXPECT_NE(out.find("root:***@"), std::string::npos) << out;

    const std::string key = dir / ".ssh/id_ed25519";
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    EXPECT_EQ(Run({"--run", "--publish", target, "--accept-new-host-key"}, &out), 1);
    EXPECT_NE(out.find(key + " is readable by others (0644)"), std::string::npos) << out;
    EXPECT_NE(out.find("chmod 600 " + key), std::string::npos) << out;
    EXPECT_EQ(sshd.Logins(), 0);
    EXPECT_FALSE(std::filesystem::exists(sshd.root() + "/站点"));
}

// The result folder named instead of the article folder is published; articles whose images
// point elsewhere than the target's public address are not published (the images are), and
// both addresses are named.
TEST_F(PublishRunTest, TheResultFolderMayBeNamedAndArticlesPointingElsewhereAreHeldBack) {
    std::string out;
    ASSERT_EQ(Run({"--run"}, &out), 0) << out;
    const std::string trusted = target + "?name=site&public=https://img.other.cn";
    EXPECT_EQ(RunOn(articles + "/转存结果"_gbk,
                    {"--publish", trusted, "--accept-new-host-key", "--publish-articles"}, &out),
              1)
        << out;
    EXPECT_NE(out.find("Publishing 2 files to site"), std::string::npos) << out;
    EXPECT_NE(out.find("img.example.com (the new prefix)"), std::string::npos) << out;
    EXPECT_NE(out.find("https://img.other.cn (its public address)"), std::string::npos) << out;
    EXPECT_EQ(OnServer("files/img/" + job::ContentName(kPngA) + ".png"), kPngA);
    EXPECT_EQ(OnServer("一.htm"), "<missing>");

    // Where the target shows the files is where the articles point: they go too.
    const std::string agreeing = target + "?name=site&public=https://img.example.com/";
    EXPECT_EQ(Run({"--publish", agreeing, "--publish-articles"}, &out), 0) << out;
    EXPECT_NE(OnServer("一.htm"), "<missing>");
}

// --verify checks the public copies by content: a missing and a changed copy are told and the
// status is 1; once the copies are right, 0.
TEST_F(PublishRunTest, VerifyTellsAMissingAndAChangedPublicCopy) {
    HttpServer cdn;
    ASSERT_TRUE(cdn.started());
    const std::string site = target + "?name=site&public=" + cdn.Url("/cdn/");
    std::string out;
    ASSERT_EQ(Run({"--run", "--publish", site, "--accept-new-host-key", "--uploads", "2"}, &out), 0)
        << out;
    const std::string a = "/cdn/files/img/" + job::ContentName(kPngA) + ".png";
    const std::string b = "/cdn/files/img/" + job::ContentName(kPngB) + ".png";
    cdn.Set(a, Reply::Ok(kPngA, "image/png"));
    EXPECT_EQ(Run({"--verify", site}, &out), 1) << out;
    EXPECT_NE(out.find("missing       " + cdn.Url(b) + ": the address answered 404"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Checked 2 public copies on site: 1 the same, 1 missing"), std::string::npos)
        << out;
    cdn.Set(b, Reply::Ok("a placeholder", "image/png"));
    EXPECT_EQ(Run({"--verify", site}, &out), 1) << out;
    EXPECT_NE(out.find("different     " + cdn.Url(b)), std::string::npos) << out;
    cdn.Set(b, Reply::Ok(kPngB, "image/png"));
    EXPECT_EQ(Run({"--verify", site, "--quiet"}, &out), 0) << out;
    EXPECT_NE(out.find("2 the same, 0 missing, 0 different"), std::string::npos) << out;

    EXPECT_EQ(Run({"--verify", site, "--uploads", "33"}, &out), 2) << out;
    EXPECT_NE(out.find("uploads at once"), std::string::npos) << out;
}

// A result folder without its run record publishes from its files (the content-named images,
// the articles the filter takes), and a record is made for the manifest.
TEST_F(PublishRunTest, AResultWithoutARecordIsPublishedFromItsFiles) {
    std::string out;
    ASSERT_EQ(Run({"--run"}, &out), 0) << out;
    const std::string result = articles + "/转存结果/"_gbk;
    // A run with no option that uses the record keeps none.
    ASSERT_FALSE(std::filesystem::exists(text::Utf8FromGbk(result) + ".zembrat-record.sqlite"));
    dir.Write("文章/转存结果/files/img/notes.txt"_gbk, "not a content name");
    EXPECT_EQ(Run({"--publish", target, "--accept-new-host-key", "--publish-articles"}, &out), 0)
        << out;
    EXPECT_NE(out.find("knows a stored image: its files are published"), std::string::npos) << out;
    EXPECT_NE(out.find(": 3 uploaded"), std::string::npos) << out;
    EXPECT_EQ(OnServer("files/img/" + job::ContentName(kPngA) + ".png"), kPngA);
    EXPECT_NE(OnServer("一.htm"), "<missing>");
    EXPECT_EQ(OnServer("files/img/notes.txt"), "<missing>");
    // The manifest made then knows them.
    EXPECT_EQ(Run({"--publish", target, "--publish-articles"}, &out), 0) << out;
    EXPECT_NE(out.find("0 uploaded, 3 published before"), std::string::npos) << out;
}

TEST_F(PublishRunTest, APruneWithATargetSetsItsCopyAsideAndARestoreBringsItBack) {
    const std::string b = "files/img/" + job::ContentName(kPngB) + ".png";
    std::string out;
    ASSERT_EQ(Run({"--run", "--incremental", "--publish", target, "--accept-new-host-key"}, &out),
              0)
        << out;
    ASSERT_EQ(OnServer(b), kPngB);
    // The article drops b; the next run records it, and the prune sets b aside here and there.
    dir.Write("文章/一.htm"_gbk, "<img src=\"" + web.Url("/a.png") + "\">");
    ASSERT_EQ(Run({"--run", "--incremental"}, &out), 0) << out;
    ASSERT_EQ(Run({"--prune", "--publish", target}, &out), 0) << out;
    EXPECT_EQ(OnServer(b), "<missing>") << out;
    const std::string trash = sshd.root() + "/站点/.zembrat-trash";
    // The copy waits in the target's trash, beside the published tree.
    std::size_t inTrash = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(trash))
        inTrash += e.path().filename() == b.substr(b.rfind('/') + 1);
    EXPECT_EQ(inTrash, 1u) << out;
    EXPECT_EQ(OnServer("files/img/" + job::ContentName(kPngA) + ".png"), kPngA);
    // Brought back on both sides, then published again as usual: nothing new is sent.
    ASSERT_EQ(Run({"--restore", "--publish", target}, &out), 0) << out;
    EXPECT_EQ(OnServer(b), kPngB) << out;
    EXPECT_TRUE(platform::PathExists(articles + "/转存结果/"_gbk + b));
}

}  // namespace
}  // namespace zembrat::testing
