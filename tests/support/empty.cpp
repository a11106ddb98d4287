// Keeps the support library non-empty before the first shared helper lands.
namespace quim_test_support_anchor {}
