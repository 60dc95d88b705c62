# Dev builds get a private CA, a loopback server certificate and an update
# signing key, all made here in the build folder; none of it ever ships.
if(BRIMVALE_DEV_SECRETS)
  set(BRIMVALE_DEV_SECRETS_DIR "${CMAKE_BINARY_DIR}/devsecrets")
  if(NOT EXISTS "${BRIMVALE_DEV_SECRETS_DIR}/update_ed25519.pub.b64")
    execute_process(
      COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/make-dev-secrets" "${BRIMVALE_DEV_SECRETS_DIR}"
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "scripts/make-dev-secrets failed")
    endif()
  endif()
  if(BRIMVALE_EXTRA_CA_CERTS STREQUAL "")
    set(BRIMVALE_EXTRA_CA_CERTS "${BRIMVALE_DEV_SECRETS_DIR}/ca.pem" CACHE FILEPATH "" FORCE)
  endif()
  if(BRIMVALE_UPDATE_PUBLIC_KEY STREQUAL "")
    file(READ "${BRIMVALE_DEV_SECRETS_DIR}/update_ed25519.pub.b64" key)
    string(STRIP "${key}" key)
    set(BRIMVALE_UPDATE_PUBLIC_KEY "${key}" CACHE STRING "" FORCE)
  endif()
endif()
