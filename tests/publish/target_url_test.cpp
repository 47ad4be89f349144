#include <gtest/gtest.h>

#include "publish/target_url.h"

namespace zembrat::publish {
namespace {

Target Parse(const std::string& url) {
    std::string error;
    const auto target = ParseTargetUrl(url, error);
    EXPECT_TRUE(target) << url << ": " << error;
    EXPECT_TRUE(!target || error.empty()) << error;
    return target.value_or(Target{});
}

TEST(TargetUrl, EachSchemeGivesItsProtocolHostPortUserAndSlashEndedPath) {
    const Target sftp = Parse(
        "sftp://deploy@example.org:2222/srv/www?fingerprint=SHA256:"
        "uH4mG0xSbWW3zwTQf9wD2WJCbl7xnsyYw7m4ZzbOVuc");
    EXPECT_EQ(sftp.protocol, Protocol::Sftp);
    EXPECT_EQ(sftp.user, "deploy");
    EXPECT_EQ(sftp.host, "example.org");
    EXPECT_EQ(sftp.port, 2222);
    EXPECT_EQ(sftp.path, "/srv/www/");
    EXPECT_EQ(sftp.hostKeySha256, "SHA256:uH4mG0xSbWW3zwTQf9wD2WJCbl7xnsyYw7m4ZzbOVuc");
    EXPECT_EQ(sftp.name,
              "sftp://deploy@example.org:2222/srv/www?fingerprint=SHA256:"
              "uH4mG0xSbWW3zwTQf9wD2WJCbl7xnsyYw7m4ZzbOVuc");

    const Target ftp = Parse("FTP://me@[::1]/pub/");
    EXPECT_EQ(ftp.protocol, Protocol::Ftp);
    EXPECT_EQ(ftp.host, "::1");
    EXPECT_EQ(ftp.port, 0);
    EXPECT_EQ(ftp.path, "/pub/");
    EXPECT_EQ(Parse("ftpes://h/a/").protocol, Protocol::FtpExplicit);
    const Target ftps = Parse("ftps://h:990/a/?ca=/etc/my%20ca.pem&public=https://img.example/");
    EXPECT_EQ(ftps.protocol, Protocol::FtpImplicit);
    EXPECT_EQ(ftps.caFile, "/etc/my ca.pem");
    EXPECT_EQ(ftps.publicAddress, "https://img.example/");
    EXPECT_EQ(Parse("dav://h/").protocol, Protocol::Dav);
    const Target davs = Parse("davs://h");
    EXPECT_EQ(davs.protocol, Protocol::Davs);
    EXPECT_EQ(davs.path, "");
    // Percent escapes are UTF-8 bytes: a Chinese folder name.
    EXPECT_EQ(Parse("sftp://h/%E5%9B%BE%E7%89%87/2024").path, "/\xE5\x9B\xBE\xE7\x89\x87/2024/");
    EXPECT_EQ(Parse("sftp://h/\xE5\x9B\xBE/").path, "/\xE5\x9B\xBE/");
}

TEST(TargetUrl, S3ProvidersFillEndpointAddressingAndRegion) {
    struct Case {
        std::string url, endpoint, region;
        bool pathStyle;
    };
    const Case cases[] = {
        {"s3://b/p/?endpoint=http://127.0.0.1:9000", "http://127.0.0.1:9000", "us-east-1", true},
        {"s3://b/?endpoint=https://s3.example/&region=eu&style=virtual", "https://s3.example", "eu",
         false},
        {"s3://b/?provider=aws&region=eu-west-1", "https://s3.eu-west-1.amazonaws.com", "eu-west-1",
         false},
        {"s3://b/?provider=r2&account=abc123", "https://abc123.r2.cloudflarestorage.com", "auto",
         true},
        {"s3://b/?provider=minio&endpoint=http://127.0.0.1:9000&region=x", "http://127.0.0.1:9000",
         "x", true},
        {"s3://b/?provider=oss&region=cn-hangzhou", "https://oss-cn-hangzhou.aliyuncs.com",
         "cn-hangzhou", false},
        {"s3://b-125/?provider=cos&region=ap-guangzhou", "https://cos.ap-guangzhou.myqcloud.com",
         "ap-guangzhou", false},
        {"s3://b/?provider=qiniu&region=cn-east-1", "https://s3.cn-east-1.qiniucs.com", "cn-east-1",
         false},
        {"s3://b/?provider=aws&region=us-east-2&style=path", "https://s3.us-east-2.amazonaws.com",
         "us-east-2", true},
    };
    for (const Case& c : cases) {
        const Target t = Parse(c.url);
        EXPECT_EQ(t.protocol, Protocol::S3) << c.url;
        EXPECT_EQ(t.endpoint, c.endpoint) << c.url;
        EXPECT_EQ(t.region, c.region) << c.url;
        EXPECT_EQ(t.pathStyle, c.pathStyle) << c.url;
    }
    const Target s3 = Parse("s3://my.bucket/img/%E5%9B%BE?provider=aws&region=x&profile=site");
    EXPECT_EQ(s3.bucket, "my.bucket");
    EXPECT_EQ(s3.host, "");
    EXPECT_EQ(s3.path, "img/\xE5\x9B\xBE/");
    EXPECT_EQ(s3.profile, "site");
    EXPECT_EQ(s3.provider, "aws");
    EXPECT_EQ(Parse("s3://b?endpoint=http://e").path, "");
}

TEST(TargetUrl, ATargetMayGiveItsOwnNumberOfUploadsAtOnce) {
    EXPECT_EQ(Parse("sftp://h/www/").uploads, 0);  // as the publish's options say
    EXPECT_EQ(Parse("sftp://h/www/?uploads=1").uploads, 1);
    EXPECT_EQ(Parse("s3://b/?endpoint=http://e&uploads=32").uploads, 32);
    // How many at once is not where the files go.
    EXPECT_EQ(TargetPlace(Parse("dav://h/a/?uploads=8")), TargetPlace(Parse("dav://h/a/")));
}

TEST(TargetUrl, ThePlaceOfATargetIsItsNormalisedAddress) {
    const auto place = [](const std::string& url) { return TargetPlace(Parse(url)); };
    const std::pair<std::string, std::string> same[] = {
        {"sftp://me@Host.example/var/www", "sftp://you@host.example:22/var/www/"},
        {"dav://h/site/?public=https://img.example.com", "DAV://h:80/site/"},
        {"davs://h/", "davs://h:443"},
        {"ftps://u@h/a/", "ftps://u@h:990/a/"},
        {"s3://b/p/?endpoint=http://E:9000&region=x",
         "s3://b/p/?endpoint=http://e:9000&style=virtual"},
    };
    for (const auto& [a, b] : same) EXPECT_EQ(place(a), place(b)) << a << " and " << b;
    const std::pair<std::string, std::string> other[] = {
        {"sftp://h/var/www/", "sftp://h/var/www2/"},
        {"sftp://h/var/www/", "sftp://h:2222/var/www/"},
        {"sftp://h/var/www/", "dav://h/var/www/"},
        {"sftp://a@h/~/www/", "sftp://b@h/~/www/"},  // below each login's folder
        {"ftp://a@h/www/", "ftp://b@h/www/"},
        {"ftp://h/www/", "ftpes://h/www/"},
        {"s3://b/p1/?endpoint=http://e", "s3://b/p2/?endpoint=http://e"},
        {"s3://b/p/?endpoint=http://e", "s3://c/p/?endpoint=http://e"},
        {"s3://b/p/?endpoint=http://e", "s3://b/p/?endpoint=http://f"},
    };
    for (const auto& [a, b] : other) EXPECT_NE(place(a), place(b)) << a << " and " << b;
}

TEST(TargetUrl, MistakesAreRefusedNamingWhatIsWrong) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "no scheme"},
        {"example.org/www/", "no scheme"},
        {"http://h/", "unknown scheme"},
        {"sftp:///www/", "no host"},
        {"sftp://u:pw@h/", "no password"},
        {"sftp://@h/", "empty user"},
        {"sftp://h:0/", "port"},
        {"sftp://h:65536/", "port"},
        {"sftp://h:22x/", "port"},
        {"sftp://h/a%2/", "percent"},
        {"sftp://h/%FF/", "UTF-8"},
        {"sftp://h/%0A/", "control"},
        {"sftp://h/a/../b/", "\"..\""},
        {"sftp://h/a//b/", "\"//\""},
        {"sftp://h/#x", "fragment"},
        {"sftp://h/?fingerprint=MD5:aa", "fingerprint"},
        {"sftp://h/?fingerprint=SHA256:short", "fingerprint"},
        {"ftp://h/?fingerprint=SHA256:uH4mG0xSbWW3zwTQf9wD2WJCbl7xnsyYw7m4ZzbOVuc",
         "only for sftp"},
        {"sftp://h/?ca=/x.pem", "TLS"},
        {"ftp://h/?region=x", "only for s3"},
        {"ftp://h/?colour=red", "unknown option"},
        {"ftp://h/?public=x", "public="},
        {"ftp://h/?public", "no value"},
        {"ftp://h/?public=", "empty"},
        {"ftps://h/?ca=a&ca=b", "twice"},
        {"s3://b/", "endpoint= or provider="},
        {"s3://u@b/?endpoint=http://e", "no user"},
        {"s3://b:9/?endpoint=http://e", "no port"},
        {"s3://b/?endpoint=ftp://e", "endpoint"},
        {"s3://b/?endpoint=http://e/path", "endpoint"},
        {"s3://b/?provider=aws", "region="},
        {"s3://b/?provider=r2", "account="},
        {"s3://b/?provider=minio", "endpoint="},
        {"s3://b/?provider=gcs&region=x", "unknown provider"},
        {"s3://b/?provider=aws&region=x&account=y", "account="},
        {"s3://b/?endpoint=http://e&style=sideways", "style="},
        {"s3://b/?endpoint=http://e&region=a%20b", "region"},
        {"sftp://h/?uploads=0", "uploads= is a number from 1 to 32"},
        {"sftp://h/?uploads=33", "uploads= is a number from 1 to 32"},
        {"dav://h/?uploads=4x", "uploads="},
    };
    for (const auto& [url, reason] : cases) {
        std::string error;
        EXPECT_FALSE(ParseTargetUrl(url, error)) << url;
        EXPECT_NE(error.find(reason), std::string::npos) << url << ": " << error;
        EXPECT_NE(error.find("target \"" + Redacted(url) + "\""), std::string::npos) << error;
    }
}

TEST(TargetUrl, APasswordIsNeverRepeated) {
    std::string error;
    EXPECT_FALSE(ParseTargetUrl("sftp://me:Pa55w0rd@h/www/", error));
    EXPECT_EQ(error.find("Pa55w0rd"), std::string::npos) << error;
    EXPECT_NE(error.find("sftp://me:***@h/www/"), std::string::npos) << error;
    const std::pair<std::string, std::string> cases[] = {
        {"dav://u:p@h:8080/x/?public=https://a:b@cdn/",
         "dav://u:***@h:8080/x/?public=https://a:***@cdn/"},
        {"s3://b/?endpoint=http://k:s@e", "s3://b/?endpoint=http://k:***@e"},
        {"ftp://u:p:q@h", "ftp://u:***@h"},
        {"ftp://u@h/a:b@c", "ftp://u@h/a:b@c"},  // no password; the path is no authority
        {"no address here", "no address here"},
    };
    for (const auto& [text, redacted] : cases) EXPECT_EQ(Redacted(text), redacted) << text;
}

}  // namespace
}  // namespace zembrat::publish

namespace zembrat::publish {
namespace {

TEST(TargetUrl, TheWrittenUrlReadsBackAsTheSameTarget) {
    // What the window's forms make, parsed, written and parsed again: every field survives, and
    // the written URL is stable (writing it again gives the same text).
    const char* const urls[] = {
        "sftp://deploy@example.org:2222/srv/www/?key=/home/me/.ssh/my%20key&public=https://img.x/",
        "sftp://h/relative/folder/?fingerprint=SHA256:uH4mG0xSbWW3zwTQf9wD2WJCbl7xnsyYw7m4ZzbOVuc",
        "ftpes://me@ftp.example:2121/%E5%9B%BE%E7%89%87/?ca=/etc/ca.pem",
        "ftps://[::1]/pub/",
        "dav://127.0.0.1:8080/a%20b/?uploads=8",
        "davs://u%40x@dav.example/site/",
        "s3://bkt/p1/p2/?endpoint=http://127.0.0.1:9000&keyid=AKIA1&region=eu&style=virtual",
        "s3://bkt/?provider=aws&region=eu-west-1&profile=work",
    };
    for (const char* url : urls) {
        const Target first = Parse(url);
        const std::string written = TargetUrl(first);
        const Target again = Parse(written);
        EXPECT_EQ(TargetPlace(again), TargetPlace(first)) << url << " -> " << written;
        EXPECT_EQ(again.user, first.user) << written;
        EXPECT_EQ(again.keyFile, first.keyFile) << written;
        EXPECT_EQ(again.hostKeySha256, first.hostKeySha256) << written;
        EXPECT_EQ(again.accessKeyId, first.accessKeyId) << written;
        EXPECT_EQ(again.region, first.region) << written;
        EXPECT_EQ(again.pathStyle, first.pathStyle) << written;
        EXPECT_EQ(again.profile, first.profile) << written;
        EXPECT_EQ(again.caFile, first.caFile) << written;
        EXPECT_EQ(again.publicAddress, first.publicAddress) << written;
        EXPECT_EQ(again.uploads, first.uploads) << written;
        EXPECT_EQ(TargetUrl(again), written);
    }
    // A name goes last, encoded so that "&" and "=" in it stay its own.
    Target s3 = Parse("s3://b/?endpoint=http://127.0.0.1:9");
    EXPECT_EQ(
        TargetUrl(s3, "图床 & co"),
        "s3://b/?endpoint=http://127.0.0.1:9&region=us-east-1&style=path&name=图床%20%26%20co");
    // key= and keyid= belong to their kinds.
    std::string error;
    EXPECT_FALSE(ParseTargetUrl("ftp://h/?key=/k", error));
    EXPECT_FALSE(ParseTargetUrl("sftp://h/?keyid=A", error));
}

}  // namespace
}  // namespace zembrat::publish
