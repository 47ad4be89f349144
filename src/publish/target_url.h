// A publish target: where the user's own site takes files (SFTP, FTP/FTPS, WebDAV or an
// S3-compatible store), as its URL gives it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zembrat::publish {

// The most uploads at once a publish makes (each over its own connection).
inline constexpr int kMaxUploads = 32;

enum class Protocol {
    Sftp,         // sftp://user@host:port/path/
    Ftp,          // ftp://host/path/
    FtpExplicit,  // ftpes://host/path/ (AUTH TLS on the plain port)
    FtpImplicit,  // ftps://host/path/ (TLS from the first byte, port 990 by default)
    Dav,          // dav://host/path/ (WebDAV over http)
    Davs,         // davs://host/path/ (WebDAV over https)
    S3,           // s3://bucket/prefix/?endpoint=URL&region=R&style=path|virtual|&provider=...
};

// One target, as parsed from its URL or read from its settings section. Every text is UTF-8.
struct Target {
    std::string name;  // its settings name, or the URL it was given as
    Protocol protocol = Protocol::Sftp;
    std::string host;
    int port = 0;      // 0: the protocol's usual port
    std::string user;  // may be empty (then from ~/.netrc, or the login name for SFTP)
    std::string path;  // the base path on the server (S3: the key prefix), "/"-ended or empty
    // SFTP: a pinned host key, "SHA256:" and the base64 digest as ssh-keygen -l prints it.
    std::string hostKeySha256;
    // SFTP: the private key file to log in with ("key="); empty: ~/.ssh's usual ones and the agent.
    std::string keyFile;
    // S3.
    std::string bucket;
    std::string endpoint;  // scheme, host and port: "https://s3.eu-west-1.amazonaws.com"
    std::string region;
    bool pathStyle = true;  // false: virtual-hosted (bucket.endpoint-host)
    std::string profile;    // ~/.aws/credentials profile; empty: "default"
    std::string provider;   // aws, r2, minio, oss, cos, qiniu or empty
    // The access key id ("keyid="), whose secret the desktop's keyring keeps; empty: none.
    std::string accessKeyId;
    // TLS: a CA file to trust besides the system's (tests, self-signed servers); empty: none.
    std::string caFile;
    // The public address the published files are seen under (custom domain, CDN); empty: none.
    std::string publicAddress;
    // How many uploads at once ("uploads=", 1 to 32); 0: as the publish's options say.
    int uploads = 0;
};

// The text with the password of each address in it ("scheme://user:password@host/") given as
// "***": what a message may repeat of an address.
std::string Redacted(std::string_view text);

// The target a URL gives, or nullopt with error set (UTF-8, naming what is wrong; a password in
// it is not repeated).
std::optional<Target> ParseTargetUrl(std::string_view url, std::string& error);

// The target URL that ParseTargetUrl reads back into target (its name given as "name=" when name
// is not empty): each piece percent-encoded where the URL needs it, the options the target sets.
// S3: the endpoint is written as given, the provider's presets are not.
std::string TargetUrl(const Target& target, std::string_view name = {});

// Where a target puts its files, as one text: its scheme, host (in lower case) and port (the
// protocol's usual one when none is given), the user where paths start at the login's folder
// (FTP, and SFTP with none or one from "/~/"), its base path; for S3 the bucket, the key prefix and
// the endpoint. Targets that put files in one place give one text whatever their names, others give
// others; what was published is kept under it.
std::string TargetPlace(const Target& target);

}  // namespace zembrat::publish
