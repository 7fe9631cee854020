# One switch turns on AddressSanitizer and UndefinedBehaviorSanitizer for every target, so the
# whole test suite can run a second time with both watching.
if(ZUV_SANITIZE)
  set(ZUV_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${ZUV_SANITIZER_FLAGS})
  add_link_options(${ZUV_SANITIZER_FLAGS})
endif()
