/*
 * Checks that the form layer turns exceptions into recorded messages instead of letting them
 * escape, that a close query can refuse a close, and that ProcessMessages runs queued work. Each
 * test starts with no recorded message, so RecordedMessages indices count from that test's own
 * first message.
 */
#include "platform/vcl/Forms.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QtTest/QTest>

#include "platform/rtl/Exceptions.h"
#include "tests/vcl/QtTestApplication.h"

namespace {

using FormsTest = GuiTest;

TEST_F(FormsTest, AnExceptionFromAHandlerIsShownAndGoesNoFurther) {
  // The %s is filled in from the argument; a std::runtime_error shows its own text.
  HandleEvent([] { throw EResNotFound(u"Resource %s not found", {String(u"X")}); });
  HandleEvent([] { throw std::runtime_error("plain failure"); });
  ASSERT_EQ(RecordedMessages().size(), 2u);
  EXPECT_EQ(RecordedMessages()[0].Text, u"Resource X not found");
  EXPECT_EQ(RecordedMessages()[0].Caption, u"vcl_tests");
  EXPECT_EQ(RecordedMessages()[1].Text, u"plain failure");
}

class TFailingForm : public TForm {
 public:
  TFailingForm() { throw EReadError(u"layout damaged"); }
};

class TCountingForm : public TForm {
 public:
  TCountingForm() {
    OnCreate = [this] {
      ++Created;
      throw Exception(u"create failed");
    };
    // DoCreate runs OnCreate, and its exception is reported, so construction still completes and
    // Created reads 1.
    DoCreate();
  }
  int Created = 0;
};

TEST_F(FormsTest, AFormThatCannotBeBuiltIsReportedAndLeftNull) {
  // The pointer starts out non-null, so finding it null afterwards shows that CreateForm wrote to
  // it.
  TFailingForm* form = reinterpret_cast<TFailingForm*>(1);
  Application->CreateForm(form);
  EXPECT_EQ(form, nullptr);
  ASSERT_EQ(RecordedMessages().size(), 1u);
  EXPECT_EQ(RecordedMessages()[0].Text, u"layout damaged");
}

TEST_F(FormsTest, AFailedCreateHandlerIsShownAndTheFormStays) {
  TCountingForm form;
  EXPECT_EQ(form.Created, 1);
  ASSERT_EQ(RecordedMessages().size(), 1u);
  EXPECT_EQ(RecordedMessages()[0].Text, u"create failed");
}

TEST_F(FormsTest, TheCloseQueryDecidesWhetherTheWindowCloses) {
  TForm form;
  bool allow = false;
  int asked = 0;
  form.OnCloseQuery = [&](bool& canClose) {
    ++asked;
    canClose = allow;
  };
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // While canClose is false, close returns false and the window stays; each close asks the handler
  // once.
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  allow = true;
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(asked, 2);
}

TEST_F(FormsTest, ProcessMessagesHandlesWhatIsWaiting) {
  int runs = 0;
  // The queued call waits in the event queue until ProcessMessages runs it.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { ++runs; }, Qt::QueuedConnection);
  Application->ProcessMessages();
  EXPECT_EQ(runs, 1);
}

}  // namespace
