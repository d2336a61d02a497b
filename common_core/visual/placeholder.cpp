// Page composition: built by the page-composition module.
namespace korvo::visual {}
