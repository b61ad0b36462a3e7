/*
 * Checks how service requests are built. The XML documents for login, balance, rate and content
 * requests carry the user ID and PIN enciphered by StringCipher as hex, and every other value
 * inserted raw. Also checked are percent-encoding of the request target, the account link, and the
 * URL, answer file and done message that each request carries.
 */
#include <gtest/gtest.h>

#include "settings/StringCipher.h"
#include "support/TempFolder.h"
#include "web/ServiceAnswer.h"
#include "web/ServiceRequests.h"

namespace dialer::web {
namespace {

// DialerID and AgentID contain markup, an ampersand and a blank, so the expected documents show
// these values are inserted without escaping.
ServiceSkinValues Skin() {
    ServiceSkinValues skin;
    skin.url = "http://account.test/links";
    skin.xmlUrl = "http://service.test/xml";
    skin.balanceUrl = "http://service.test/balance";
    skin.rateUrl = "http://service.test/rate";
    skin.urlId = "9";
    skin.dialerId = "D&7 x";
    skin.agentId = "A<1>";
    return skin;
}

// The enciphered value of `tag` in the document, checked to decipher to `plain`.
std::string CipheredField(const std::string& document, const char* tag, const char* plain) {
    // Hex has two characters per byte, so its length is twice the plain text's. The hex is spliced
    // back into the expected document, which checks its position and decipherment without fixing
    // the cipher's output in the test.
    const auto hex = ExtractTag(document, tag);
    EXPECT_TRUE(hex) << tag;
    if (!hex) {
        // A missing tag already failed the EXPECT above; the empty string then makes the caller's
        // document comparison fail as well.
        return "";
    }
    EXPECT_EQ(hex->size(), 2 * std::string_view(plain).size()) << tag;
    EXPECT_EQ(settings::StringCipher().Decrypt(*hex), plain) << tag;
    return std::string(*hex);
}

TEST(ServiceRequests, DocumentsAreBuiltCharacterForCharacter) {
    const ServiceSkinValues skin = Skin();

    // The blank in the PIN "24 68" is enciphered like any other character.
    const std::string login = LoginDocument("1001", "24 68", skin);
    EXPECT_EQ(login, "<Send><Main><UserID>" + CipheredField(login, "UserID", "1001") +
                         "</UserID><PIN>" + CipheredField(login, "PIN", "24 68") +
                         "</PIN><AgentID>A<1></AgentID><DialerID>D&7 x</DialerID>"
                         "<Version>7.5.0.4</Version></Main></Send>");

    const std::string balance = BalanceDocument("1001", "2468", skin);
    EXPECT_EQ(balance, "<Send><Main><UserID>" + CipheredField(balance, "UserID", "1001") +
                           "</UserID><PIN>" + CipheredField(balance, "PIN", "2468") +
                           "</PIN><AgentID>A<1></AgentID></Main></Send>");

    // The rate document has a fixed RequestID of 139, the transaction ID in decimal, and the phone
    // number inserted raw with its ampersand.
    const std::string rate = RateDocument("1001", "2468", 42, "+44 20 & 7946", skin);
    EXPECT_EQ(rate, "<Send><Main><UserID>" + CipheredField(rate, "UserID", "1001") +
                        "</UserID><PIN>" + CipheredField(rate, "PIN", "2468") +
                        "</PIN><RequestID>139</RequestID><TransID>42</TransID>"
                        "<PhoneNumber>+44 20 & 7946</PhoneNumber><DialerID>D&7 x</DialerID>"
                        "</Main></Send>");
    // The smallest 32-bit value is written as -2147483647 - 1 because 2147483648 does not fit in
    // an int; the document prints it in full.
    EXPECT_NE(RateDocument("1", "2", -2147483647 - 1, "", skin).find("<TransID>-2147483648<"),
              std::string::npos);

    // ContentDocument takes only the request ID and user ID; the user ID is its one enciphered
    // field and the other fields are fixed text.
    const std::string content = ContentDocument("tone-17;x", "1001");
    EXPECT_EQ(content,
              "<Send><Main><TransID>???"
              "</TransID><KeepTrans>1</KeepTrans>"
              "<RequestID>tone-17;x</RequestID></Main><Parameters><UserID>" +
                  CipheredField(content, "UserID", "1001") +
                  "</UserID><UIDType>4</UIDType><AgentID>??"
                  "</AgentID><LangID>??"
                  "</LangID>"
                  "<ContentID>??"
                  "</ContentID><MacAddress>7.5.0.4</MacAddress>"
                  "<ResponseType>1</ResponseType></Parameters></Send>");
}

TEST(ServiceRequests, OnlyBytesThatCannotTravelRawArePercentEncoded) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    // Reserved and unsafe printable characters pass through untouched. Only blank, # and %,
    // control bytes including NUL and DEL, and bytes from 0x80 up become %XX in upper-case hex.
    // Because % itself is encoded, encoding "%20" again gives "%2520".
    const Case cases[] = {
        {"<Send>&a=b+c;d/e?f:g@h!$'()*,=~\"{}|\\^`[]",
         "<Send>&a=b+c;d/e?f:g@h!$'()*,=~\"{}|\\^`[]"},
        {"a b#c%d", "a%20b%23c%25d"},
        {std::string("\x01\t\r\n\x1F\x7F", 6) + std::string(1, '\0'), "%01%09%0D%0A%1F%7F%00"},
        {"\xC3\xA9\xFF", "%C3%A9%FF"},
        {"%20", "%2520"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeForRequestTarget(c.text), c.encoded) << c.text;
    }
    // RequestUrl appends ?strXML= and the encoded document to the address, adding no separator of
    // its own.
    EXPECT_EQ(RequestUrl("http://s.test/x.asp", "<A>1 2</A>"),
              "http://s.test/x.asp?strXML=<A>1%202</A>");
}

TEST(ServiceRequests, AccountLinkCarriesTheEncipheredCredentials) {
    // The last argument, 3, becomes urlid in place of the skin's urlId of 9. The d parameter holds
    // the enciphered semicolon list.
    const std::string link = AccountLinkUrl(Skin(), "123456", "2468", 3);
    const std::string prefix = "http://account.test/links?d=";
    ASSERT_EQ(link.substr(0, prefix.size()), prefix);
    EXPECT_EQ(settings::StringCipher().Decrypt(link.substr(prefix.size())),
              "uid=123456;pin=2468;dialerid=D&7 x;urlid=3");
}

TEST(ServiceRequests, EachRequestGoesToItsAddressFileAndMessage) {
    const test::TempFolder folder;
    // Pointing XDG_DATA_HOME at the temp folder makes answer files land in its dialer subfolder.
    const test::ScopedEnv dataHome("XDG_DATA_HOME", folder.Path().string());
    const auto appData = folder.Path() / "dialer";
    const ServiceSkinValues skin = Skin();
    struct Case {
        ServiceRequest request;
        std::string url;
        const char* file;
        std::uint32_t message;
    };
    // Login and content requests both go to xmlUrl and share login.xml but post different
    // messages; balance answers are stored as config.xml.
    const Case cases[] = {
        {LoginRequest("1", "2", skin), RequestUrl(skin.xmlUrl, LoginDocument("1", "2", skin)),
         "login.xml", 1046},
        {BalanceRequest("1", "2", skin),
         RequestUrl(skin.balanceUrl, BalanceDocument("1", "2", skin)), "config.xml", 1048},
        {RateRequest("1", "2", 5, "99", skin),
         RequestUrl(skin.rateUrl, RateDocument("1", "2", 5, "99", skin)), "rate.xml", 1080},
        {ContentRequest("r", "1", skin), RequestUrl(skin.xmlUrl, ContentDocument("r", "1")),
         "login.xml", 1078},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.request.url, c.url);
        EXPECT_EQ(c.request.answerFile, appData / c.file);
        EXPECT_EQ(c.request.doneMessage, c.message);
    }
}

}  // namespace
}  // namespace dialer::web
