#pragma once
// Request and reply records of pickup and delivery tickets, under their JSON key names.
#include "common/json.hpp"

#include <string>

namespace kv::pickup_delivery {

// A ticket as the screen saves it; an empty ticket_id creates one.
struct PDRequest {
  std::string ticket_id;
  std::string customer_id;
  std::string customer_name;
  std::string phone;
  std::string address;
  std::string pickup_date;
  std::string delivery_date;
  std::string make;
  std::string model;
  std::string work_desc;
};
BOOST_DESCRIBE_STRUCT(PDRequest, (),
                      (ticket_id, customer_id, customer_name, phone, address, pickup_date,
                       delivery_date, make, model, work_desc))

struct PDUpdateRequest {
  std::string ticket_id;
  std::string status;
  std::string delivery_date;
};
BOOST_DESCRIBE_STRUCT(PDUpdateRequest, (), (ticket_id, status, delivery_date))

// One ticket of the list (keys in byte order, as the list has always sent them).
struct PDTicket {
  std::string address;
  std::string created_at;
  std::string customer_id;
  std::string customer_name;
  std::string delivery_date;
  std::string make;
  std::string model;
  std::string phone;
  std::string pickup_date;
  std::string status;
  std::string ticket_id;
  std::string work_desc;
};
BOOST_DESCRIBE_STRUCT(PDTicket, (),
                      (address, created_at, customer_id, customer_name, delivery_date, make, model,
                       phone, pickup_date, status, ticket_id, work_desc))

}  // namespace kv::pickup_delivery
