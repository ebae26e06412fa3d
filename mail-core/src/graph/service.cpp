/*
 * Joins the service's origin and the fixed sendMail path.
 */
#include "graph/service.hpp"

namespace tovra {

std::string graph_send_mail_url(const GraphService& service) { return service.origin + "/v1.0/me/sendMail"; }

}  // namespace tovra
