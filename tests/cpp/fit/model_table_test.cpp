// The model numbers of the optimizer's interface and the functions they call.
#include "fit/model_table.h"

#include <gtest/gtest.h>

#include "fit/polish.h"
#include "models/likelihood_3a.h"
#include "models/likelihood_3b.h"

namespace loomkin::fit {
namespace {

TEST(ModelTable, EachModelNumberCallsItsFunction) {
  EXPECT_EQ(model_function(0), nullptr);
  EXPECT_EQ(model_function(5), nullptr);
  EXPECT_EQ(model_function(1), &optim::funalm);
  EXPECT_EQ(model_function(2), &optim::fungem);
  EXPECT_EQ(model_function(3), &models::fun3a);
  EXPECT_EQ(model_function(4), &models::fun3b);
  EXPECT_EQ(model_gradient(2), nullptr);
  EXPECT_EQ(model_gradient(3), &models::fun3a_gradient);
  EXPECT_EQ(model_gradient(4), &models::fun3b_gradient);
  EXPECT_EQ(model_gradient(5), nullptr);
}

}  // namespace
}  // namespace loomkin::fit
